#include "ui/session/windows/version_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace {

constexpr char defaults_text[] = "tq.tqnet.cur_version=0\n";
const base::version_t own((9ull << 32) | (0ull << 16) | 0);

std::string version_word(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
  return std::to_string((major << 32) | (minor << 16) | patch);
}

// The program's default and a system.conf of the test's own.
class version_watch_test : public ::testing::Test {
 protected:
  version_watch_test() {
    settings.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(
                           defaults_text, static_cast<std::uint32_t>(sizeof defaults_text - 1)));
    settings.add_layer(config::config_location_system,
                       std::make_unique<config::config_file_layer_t>(
                           (dir.path() + "/system.conf").c_str(), false));
    queue.run_pending();
  }

  // The relay's connection writes the setting on a thread of its own.
  void announce_from_network(const std::string& word) {
    std::thread writer([&] {
      settings.set(config::config_location_system, "tq.tqnet.cur_version", word.c_str());
    });
    writer.join();
  }

  std::unique_ptr<ui::version_watch_t> watch(bool standard = true, bool installed = true) {
    return std::make_unique<ui::version_watch_t>(
        queue, &settings, own,
        ui::version_watch_t::hooks_t{[standard] { return standard; },
                                     [installed] { return installed; },
                                     [this](const std::string& text) { told.push_back(text); }});
  }

  platform::main_queue_t& queue = platform::main_queue();
  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  std::vector<std::string> told;
};

TEST_F(version_watch_test, a_newer_version_from_the_network_is_published_on_the_main_thread) {
  auto watched = watch();
  EXPECT_FALSE(watched->newer_version());
  // The program's own version is not newer.
  announce_from_network(version_word(9, 0, 0));
  queue.run_pending();
  EXPECT_FALSE(watched->newer_version());
  announce_from_network(version_word(9, 0, 1));
  // Nothing is published off the main thread.
  EXPECT_FALSE(watched->newer_version());
  queue.run_pending();
  EXPECT_EQ(watched->newer_version(), "9.0.1");
  EXPECT_EQ(told, std::vector<std::string>{"9.0.1"});
  // A lower one later leaves the text as it was.
  announce_from_network(version_word(8, 9, 9));
  queue.run_pending();
  EXPECT_EQ(watched->newer_version(), "9.0.1");
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(version_watch_test, a_version_known_at_start_is_checked_before_the_watch_returns) {
  ASSERT_TRUE(settings.set(config::config_location_system, "tq.tqnet.cur_version",
                           version_word(10, 2, 3).c_str()));
  auto watched = watch();
  EXPECT_EQ(watched->newer_version(), "10.2.3");
  EXPECT_EQ(told, std::vector<std::string>{"10.2.3"});
}

TEST_F(version_watch_test, only_a_standard_installed_copy_hears_of_it) {
  struct case_t {
    bool standard;
    bool installed;
  };
  for (const case_t c : {case_t{false, true}, case_t{true, false}}) {
    told.clear();
    auto watched = watch(c.standard, c.installed);
    announce_from_network(version_word(9, c.standard ? 1 : 2, 0));
    queue.run_pending();
    EXPECT_FALSE(watched->newer_version()) << c.standard << c.installed;
    EXPECT_TRUE(told.empty()) << c.standard << c.installed;
  }
}

TEST_F(version_watch_test, a_change_queued_before_the_watch_went_does_nothing) {
  auto watched = watch();
  announce_from_network(version_word(9, 5, 0));
  watched.reset();
  queue.run_pending();
  EXPECT_TRUE(told.empty());
  // Gone means gone from the settings' listeners too.
  announce_from_network(version_word(9, 6, 0));
  queue.run_pending();
  EXPECT_TRUE(told.empty());
}

TEST(newer_version_text, only_a_higher_announced_version_is_published) {
  struct case_t {
    std::uint64_t announced;
    std::optional<std::string> text;
  };
  const std::uint64_t own = (9ull << 32) | (0ull << 16) | 0;
  const case_t cases[] = {
      {own, std::nullopt},
      {own + 1, "9.0.1"},
      {own - 1, std::nullopt},
      {(10ull << 32) | (2ull << 16) | 3, "10.2.3"},
      // Bits above the major part name nothing.
      {(1ull << 48) | own, std::nullopt},
      {0, std::nullopt},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(ui::newer_version_text(c.announced, 9, 0, 0), c.text) << c.announced;
  }
}

}  // namespace
