#include "app/system/state_holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "base/logging/log_file.h"
#include "base/logging/log_test_util.h"
#include "base/system/displays.h"
#include "platform/xvfb_test_util.h"

namespace app {
namespace {

// A switch that starts at `value` and notes each write as "<index>=<0|1>".
class noted_switch_t : public i_system_switch_t {
 public:
  noted_switch_t(std::uint32_t index, bool value, std::vector<std::string>& writes)
      : index_(index), value_(value), writes_(writes) {}
  bool read() override { return value_; }
  void write(bool value) override {
    value_ = value;
    writes_.push_back(std::to_string(index_) + "=" + (value ? "1" : "0"));
  }

 private:
  std::uint32_t index_;
  bool value_;
  std::vector<std::string>& writes_;
};

state_holder_t::switches_t noted_switches(std::vector<std::string>& writes) {
  state_holder_t::switches_t switches;
  for (std::uint32_t i = 0; i < state_holder_t::switch_count; ++i) {
    switches[i] = std::make_unique<noted_switch_t>(i, i == 2, writes);
  }
  return switches;
}

TEST(state_holder, switches_reach_the_system_only_when_applied_and_go_back_at_the_end) {
  std::vector<std::string> writes;
  {
    state_holder_t holder(noted_switches(writes));
    EXPECT_TRUE(holder.initial(2));
    EXPECT_TRUE(holder.wanted(2));
    holder.set(0, true);
    holder.restore(0);
    EXPECT_FALSE(holder.wanted(0));
    // Outside the six: nothing.
    holder.set(6, true);
    holder.restore(99);
    EXPECT_FALSE(holder.wanted(6));
    holder.set(1, true);
    holder.set(2, false);
    EXPECT_TRUE(writes.empty());
    holder.apply();
    EXPECT_EQ(writes, (std::vector<std::string>{"0=0", "1=1", "2=0", "3=0", "4=0", "5=0"}));
    EXPECT_TRUE(holder.touched(5));
    holder.restore_all();
    EXPECT_FALSE(holder.wanted(1));
    EXPECT_TRUE(holder.wanted(2));
    writes.clear();
    holder.set_and_apply(4, true);
    EXPECT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[4], "4=1");
    writes.clear();
  }
  // Every touched switch gets its first value back, last one first.
  EXPECT_EQ(writes, (std::vector<std::string>{"5=0", "4=0", "3=0", "2=1", "1=0", "0=0"}));

  writes.clear();
  { state_holder_t untouched(noted_switches(writes)); }
  EXPECT_TRUE(writes.empty());

  // This platform's switches read false.
  state_holder_t platform;
  for (std::uint32_t i = 0; i < state_holder_t::switch_count; ++i) {
    EXPECT_FALSE(platform.initial(i));
  }
}

class state_holder_display_test : public ::testing::Test {
 protected:
  void SetUp() override {
    base::install_log_file(false);
    previous_ = base::log_path();
    path_ = dir_ / "holder.trace";
    base::set_log_path(base::string_t(path_.c_str()));
  }
  void TearDown() override { base::set_log_path(previous_); }
  std::string log_text() { return base::test::read_file(path_); }

  base::test::temp_dir_t dir_;
  std::string path_;
  base::string_t previous_;
};

TEST_F(state_holder_display_test, a_low_request_is_raised_to_525_lines_on_a_real_screen) {
  platform::test::xvfb_server_t server("700x525x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  state_holder_t holder;
  // Nothing changed yet: nothing to restore.
  holder.restore_display_resolution("screen_1");
  EXPECT_NE(log_text().find("none to restore"), std::string::npos);

  base::display_list_t displays;
  ASSERT_EQ(displays.count(), 1u);
  const base::string_t name = displays.main_display()->name();
  // 400x300 becomes 700x525, the screen's own mode; without the raise no
  // mode would fit.
  EXPECT_TRUE(holder.set_display_resolution(name, base::extent_t(400, 300)));
  EXPECT_FALSE(holder.set_display_resolution(name, base::extent_t(699, 600)));
  holder.restore_display_resolution(name);
  EXPECT_EQ(log_text().find("to restore the resolution of"), std::string::npos);
}

TEST_F(state_holder_display_test, an_unknown_display_gives_false_with_the_list_built) {
  platform::test::xvfb_server_t server("800x600x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  state_holder_t holder;
  EXPECT_FALSE(holder.set_display_resolution("screen_999", base::extent_t(800, 600)));
  EXPECT_NE(log_text().find("No display named \"screen_999\""), std::string::npos);
  // The list was built: restoring an unknown one names the display now.
  holder.restore_display_resolution("screen_998");
  EXPECT_NE(log_text().find("No display named \"screen_998\" to restore"), std::string::npos);
  EXPECT_EQ(log_text().find("none to restore"), std::string::npos);
}

}  // namespace
}  // namespace app
