#include "app/messages/message_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/dispatch/event_dispatcher.h"
#include "base/files/temp_dir_test_util.h"
#include "base/wire/wire_test_util.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "protocol/service/message_packets.h"

namespace app {
namespace {

constexpr std::uint64_t start_time = 1'700'000'000'000'000ull;

class fake_host_t : public i_message_host_t {
 public:
  base::auto_blob_t message_account_token() override {
    return has_token ? base::auto_blob_t("tok", 3) : base::auto_blob_t();
  }
  std::atomic<bool> has_token{true};
  std::uint32_t add_account_listener(account_listener_t*) override { return 7; }
  void remove_account_listener(std::uint32_t id) override { removed_account = id; }
  void add_download_listener(download_listener_t* listener) override { downloads = listener; }
  void remove_download_listener(download_listener_t*) override { downloads = nullptr; }
  bool fetch_resource(const base::string_t& name, const base::string_t& directory) override {
    std::lock_guard<std::mutex> guard(lock);
    fetches.emplace_back(name.c_str(), directory.c_str());
    return true;
  }
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> fetches;
  download_listener_t* downloads = nullptr;
  std::uint32_t removed_account = 0;
};

class recorder_t : public message_listener_t {
 public:
  void on_message(const app_message_t& m) override { add("message " + std::to_string(m.channel)); }
  void on_message_removed(std::uint32_t c) override { add("removed " + std::to_string(c)); }
  void on_no_message(std::uint32_t c) override { add("none " + std::to_string(c)); }
  void on_message_unavailable(std::uint32_t c) override { add("unavailable " + std::to_string(c)); }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(lines_, {});
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

using lines_t = std::vector<std::string>;

class message_system_test : public ::testing::Test {
 protected:
  void SetUp() override {
    static const char defaults[] =
        "tq.msg.channels_states=\ntq.msg.data=\ntq.ui.lang=\ntq.tqnet.id=0\n";
    provider_.add_layer(1, std::make_unique<config::config_text_layer_t>(
                               defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
    provider_.add_layer(config::config_location_user,
                        std::make_unique<config_test::memory_layer_t>());
    provider_.add_layer(config::config_location_system,
                        std::make_unique<config_test::memory_layer_t>());
    dispatcher_.start();
    make();
  }
  void TearDown() override {
    stop();
    system_.reset();
    dispatcher_.stop();
  }
  void make() {
    message_system_options_t options;
    options.image_root = (images_.path() + "/msg_thumbnails").c_str();
    options.clock = [this] { return now_.load(); };
    system_ = std::make_unique<message_system_t>(&dispatcher_, &provider_, &host_, options);
    system_->attach_sender([this](const tqnet::packet_t& packet) {
      std::lock_guard<std::mutex> guard(sent_lock_);
      sent_.push_back(base::test::wire_of(packet));
      return true;
    });
    system_->set_language("en");
  }
  void on_control(const std::function<void()>& work) {
    dispatcher_.poster()->send(base::ret_method_t<void>([&work] { work(); }));
  }
  void start() {
    on_control([this] { system_->start(); });
  }
  void stop() {
    if (system_) on_control([this] { system_->stop(); });
  }
  void restart() {
    stop();
    system_.reset();
    make();
    start();
  }
  // The channels of the requests sent since the last call, with their ids.
  std::vector<std::pair<std::uint32_t, std::string>> requests() {
    std::lock_guard<std::mutex> guard(sent_lock_);
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& bytes : sent_) {
      if (bytes.empty() || bytes[0] != 0x35) continue;
      auto read = base::test::read_as<message_request_packet_t>(bytes);
      EXPECT_EQ(read.packet->token.size(), host_.has_token ? 3u : 0u);
      out.emplace_back(read.packet->channel, read.packet->message_id.c_str());
    }
    sent_.clear();
    return out;
  }
  std::vector<base::test::bytes_t> events() {
    std::lock_guard<std::mutex> guard(sent_lock_);
    std::vector<base::test::bytes_t> out;
    for (const auto& bytes : sent_)
      if (!bytes.empty() && bytes[0] == 0x47) out.push_back(bytes);
    return out;
  }
  static base::auto_acquire_t<message_packet_t> text_reply(std::uint32_t channel, const char* id,
                                                           std::uint32_t seconds = 60) {
    base::auto_acquire_t<message_packet_t> reply(
        new message_packet_t(result_t::from_tqnet_code(tqnet_success)));
    reply->channel = channel;
    reply->message_id = id;
    reply->language = "en";
    reply->type = 0;
    reply->title = "T";
    reply->text = channel == 104 ? "enable_bandwidth_limit=1,limit_after=300" : "X";
    reply->title_color = reply->text_color = reply->background_color = 1;
    reply->refresh_seconds = seconds;
    return reply;
  }
  static base::auto_acquire_t<message_packet_t> failed_reply(std::uint32_t code,
                                                             std::uint32_t channel,
                                                             std::uint32_t seconds = 60) {
    base::auto_acquire_t<message_packet_t> reply(
        new message_packet_t(result_t::from_tqnet_code(code)));
    reply->channel = channel;
    reply->refresh_seconds = seconds;
    return reply;
  }
  base::string_t setting(const char* key) {
    base::string_t value;
    provider_.get_at(config::config_location_user, key, value, nullptr, nullptr);
    return value;
  }
  void put_setting(const char* key, const char* value) {
    provider_.set(config::config_location_user, key, value);
  }

  base::test::temp_dir_t images_;
  config::config_provider_t provider_;
  base::event_dispatcher_t dispatcher_{2};
  fake_host_t host_;
  std::atomic<std::uint64_t> now_{start_time};
  std::mutex sent_lock_;
  std::vector<base::test::bytes_t> sent_;
  std::unique_ptr<message_system_t> system_;
};

TEST_F(message_system_test, reply_stores_hands_out_and_refreshes) {
  start();
  recorder_t all;
  system_->add_listener(&all);
  system_->request_channel(10);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{10, ""}}));
  system_->on_message_reply(text_reply(10, "m1"));
  EXPECT_EQ(all.take(), lines_t{"message 10"});
  app_message_t got;
  ASSERT_TRUE(system_->get_message(10, got));
  EXPECT_EQ(got.refresh_at, start_time + 60'000'000ull);
  EXPECT_EQ(setting("tq.msg.data").find("version=5;en;10,m1,en,"), 0u);
  // Fresh: a request is answered from the table.
  system_->request_channel(10);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(all.take(), lines_t{"message 10"});
  // Due: asked again with the id held; until the answer it is not handed out.
  now_ += 61'000'000ull;
  system_->request_channel(10);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{10, "m1"}}));
  EXPECT_FALSE(system_->get_message(10, got));
  // "Not modified" keeps the message, fresh again.
  system_->on_message_reply(failed_reply(tqnet_not_modified, 10, 0));
  ASSERT_TRUE(system_->get_message(10, got));
  EXPECT_EQ(got.id, base::string_t("m1"));
  EXPECT_EQ(got.refresh_at, now_.load() + 14'400'000'000ull);
  EXPECT_EQ(all.take(), lines_t{"message 10"});
  // "Not found" drops it.
  system_->on_message_reply(failed_reply(tqnet_not_found, 10));
  EXPECT_EQ(all.take(), lines_t{"none 10"});
  EXPECT_FALSE(system_->get_message(10, got));
  // Another failure changes nothing.
  system_->on_message_reply(failed_reply(31, 11));
  EXPECT_TRUE(all.take().empty());
  system_->remove_listener(&all);
}

TEST_F(message_system_test, channel_states_off_and_suspended) {
  start();
  recorder_t all;
  system_->add_listener(&all);
  // Off: the reply changes nothing and writes nothing.
  put_setting("tq.msg.channels_states", "5,0");
  dispatcher_.sync();
  EXPECT_EQ(system_->channel_state(5), 0u);
  const base::string_t before = setting("tq.msg.data");
  system_->on_message_reply(text_reply(5, "a"));
  EXPECT_EQ(setting("tq.msg.data"), before);
  system_->request_channel(5);
  EXPECT_TRUE(requests().empty());

  // Suspended: a "not modified" renews silently, new content revives it.
  system_->on_message_reply(text_reply(10, "m1"));
  app_message_t got;
  ASSERT_TRUE(system_->get_message(10, got));
  all.take();
  system_->suspend_message(got);
  EXPECT_EQ(setting("tq.msg.channels_states"), base::string_t("5,0;10,2"));
  EXPECT_FALSE(system_->get_message(10, got));
  system_->on_message_reply(failed_reply(tqnet_not_modified, 10));
  EXPECT_TRUE(all.take().empty());
  EXPECT_EQ(system_->channel_state(10), 2u);
  system_->on_message_reply(text_reply(10, "m2"));
  EXPECT_EQ(all.take(), lines_t{"message 10"});
  EXPECT_EQ(system_->channel_state(10), 1u);
  EXPECT_EQ(setting("tq.msg.channels_states"), base::string_t("5,0;10,1"));

  // Turned off by the setting: its listeners hear the removal, and malformed
  // pairs leave the others alone.
  put_setting("tq.msg.channels_states", "10,0;x,1;7");
  dispatcher_.sync();
  EXPECT_EQ(all.take(), lines_t{"removed 10"});
  EXPECT_FALSE(system_->get_message(10, got));
  EXPECT_EQ(system_->channel_state(5), 0u);
  system_->remove_listener(&all);
}

TEST_F(message_system_test, one_shot_listener_and_language_reset) {
  start();
  recorder_t once;
  recorder_t all;
  system_->add_listener(&all);
  system_->add_channel_listener(104, &once);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{104, ""}}));
  system_->on_message_reply(text_reply(104, "s"));
  system_->on_message_reply(text_reply(10, "m"));
  system_->on_message_reply(text_reply(104, "s2"));
  EXPECT_EQ(once.take(), lines_t{"message 104"});
  EXPECT_EQ(all.take(), (lines_t{"message 104", "message 10", "message 104"}));
  requests();
  // The same language changes nothing; another drops and re-requests all.
  system_->set_language("en");
  EXPECT_TRUE(requests().empty());
  system_->set_language("de");
  EXPECT_EQ(all.take(), (lines_t{"removed 10", "removed 104"}));
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{10, ""}, {104, ""}}));
  system_->remove_listener(&all);
}

TEST_F(message_system_test, stored_messages_after_a_restart) {
  start();
  system_->on_message_reply(text_reply(10, "fresh", 600));
  system_->on_message_reply(text_reply(11, "stale", 10));
  requests();
  now_ += 20'000'000ull;
  restart();
  // The fresh one is there without a request, the stale one is not.
  app_message_t got;
  EXPECT_TRUE(system_->get_message(10, got));
  EXPECT_EQ(got.id, base::string_t("fresh"));
  EXPECT_FALSE(system_->get_message(11, got));
  EXPECT_TRUE(requests().empty());
  system_->request_channel(11);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{11, "stale"}}));
  // A stored list of another language is dropped at start.
  stop();
  system_.reset();
  make();
  system_->set_language("fr");
  start();
  EXPECT_FALSE(system_->get_message(10, got));
}

TEST_F(message_system_test, images_are_fetched_by_name_and_stored) {
  start();
  recorder_t all;
  system_->add_listener(&all);
  ASSERT_EQ(host_.downloads, system_.get());
  base::auto_acquire_t<message_packet_t> reply = text_reply(0, "img");
  reply->type = 1;
  reply->image_name = "a.png";
  system_->on_message_reply(reply);
  EXPECT_TRUE(all.take().empty());
  ASSERT_EQ(host_.fetches.size(), 1u);
  const std::string directory = host_.fetches[0].second;
  EXPECT_EQ(directory, images_.path() + "/msg_thumbnails/0");
  std::ofstream(directory + "/a.png", std::ios::binary) << "\x89PNG";
  // Under way, then for another folder, then done.
  system_->on_download("a.png", directory.c_str(), 2, 0);
  system_->on_download("a.png", (images_.path() + "/msg_thumbnails/1").c_str(), 1, 0);
  EXPECT_TRUE(all.take().empty());
  system_->on_download("a.png", directory.c_str(), 1, 0);
  EXPECT_EQ(all.take(), lines_t{"message 0"});
  app_message_t got;
  ASSERT_TRUE(system_->get_message(0, got));
  EXPECT_EQ(got.image.size(), 4u);
  // Stored under the id's hex name, and read back after a restart.
  restart();
  ASSERT_TRUE(system_->get_message(0, got));
  EXPECT_EQ(got.image.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(directory + "/696d6700.png"));
  system_->remove_listener(&all);
}

TEST_F(message_system_test, image_file_errors) {
  const std::string path = images_.path() + "/empty.png";
  std::ofstream(path).flush();
  try {
    message_system_t::read_image_file(path.c_str());
    FAIL();
  } catch (const base::exception_t& failure) {
    EXPECT_EQ(std::string(failure.what()), "Image file is empty (" + path + ").");
  }
  const std::string missing = images_.path() + "/missing.png";
  try {
    message_system_t::read_image_file(missing.c_str());
    FAIL();
  } catch (const base::exception_t& failure) {
    EXPECT_EQ(std::string(failure.what()), "Could not open image file (" + missing + ").");
  }
}

TEST_F(message_system_test, user_actions_by_report_flags) {
  start();
  app_message_t message;
  message.channel = 10;
  message.id = "m";
  message.tracking_id = "t";
  system_->report_user_action(0, message);
  EXPECT_TRUE(events().empty());
  message.report_flags = 0x2;
  system_->report_user_action(0, message);
  system_->report_user_action(3, message);
  EXPECT_TRUE(events().empty());
  system_->report_user_action(1, message);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  auto read = base::test::read_as<message_event_packet_t>(sent[0]);
  EXPECT_EQ(read.packet->event, 1);
  EXPECT_EQ(read.packet->channel, 10u);
  EXPECT_EQ(read.packet->tracking_id, base::string_t("t"));
}

TEST_F(message_system_test, notices_ask_again) {
  start();
  base::auto_acquire_t<message_notice_packet_t> notice(new message_notice_packet_t(0, 101));
  system_->on_message_notice(notice);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{101, ""}}));
}

// Sign-ins and sign-outs drop the account's messages and ask again; a
// sign-out report while nobody was signed in keeps them.
TEST_F(message_system_test, account_changes_reset) {
  host_.has_token = false;
  start();
  recorder_t all;
  system_->add_listener(&all);
  system_->on_message_reply(text_reply(10, "m"));
  all.take();
  requests();
  system_->on_logout(result_t::from_tqnet_code(tqnet_success), "");
  dispatcher_.sync();
  EXPECT_TRUE(all.take().empty());
  system_->on_login(result_t::from_tqnet_code(32), "a");
  dispatcher_.sync();
  EXPECT_TRUE(all.take().empty());
  system_->on_login(result_t::from_tqnet_code(tqnet_success), "a");
  dispatcher_.sync();
  EXPECT_EQ(all.take(), lines_t{"removed 10"});
  EXPECT_EQ(requests(), (std::vector<std::pair<std::uint32_t, std::string>>{{10, ""}}));
  system_->on_message_reply(text_reply(10, "m"));
  all.take();
  system_->on_logout(result_t::from_tqnet_code(tqnet_success), "a");
  dispatcher_.sync();
  EXPECT_EQ(all.take(), lines_t{"removed 10"});
  system_->remove_listener(&all);
}

}  // namespace
}  // namespace app
