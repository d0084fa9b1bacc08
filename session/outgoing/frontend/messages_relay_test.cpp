// In-app messages through the real processes: a headless frontend, its
// service and the called machine's service and backend at the test relay's
// message server. The frontend asks for channel 104 and its tile channels
// once online, a text tile and an image tile fetched by name into the
// user's folder reach its listener, a notice fetches its channel again,
// user actions become client events, and a restarted frontend shows its
// stored fresh messages without asking; the called machine's incoming
// session takes the bandwidth limit from channel 104.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "testing/relay_notices.h"

namespace app {
namespace {

class messages_relay_test : public test::relay_pair_test_t {
 protected:
  std::string read_output() const {
    std::ifstream in(output_path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits for the frontend's output to hold `part` `count` times.
  bool output_shows(const std::string& part, int count = 1, int ms = 30000) const {
    for (int waited = 0; waited <= ms; waited += 50) {
      const std::string text = read_output();
      int found = 0;
      for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::unique_ptr<test::role_process_t> start_frontend(int input) {
    const int output = ::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(output, 0);
    auto frontend = std::make_unique<test::role_process_t>(
        root_.string(), prefix_.c_str(),
        std::vector<std::string>{"--frontend", "--headless-connect", std::to_string(peer_id_),
                                 "--password-stdin"},
        input, std::vector<std::string>{}, output);
    ::close(output);
    return frontend;
  }
  std::multiset<std::uint32_t> requested_channels() const {
    std::multiset<std::uint32_t> channels;
    for (const auto& request : relay_->message_requests()) channels.insert(request.channel);
    return channels;
  }
  std::string output_path_ = "";
};

::testing::relay_message_spec_t text_tile(std::uint32_t channel, const std::string& id,
                                          std::uint32_t seconds) {
  ::testing::relay_message_spec_t tile;
  tile.channel = channel;
  tile.id = id;
  tile.title = "Title \"" + id + "\"";
  tile.text = "Text";
  tile.title_color = 0xff000001;
  tile.text_color = 0xff000002;
  tile.background_color = 0xff000003;
  tile.refresh_seconds = seconds;
  tile.report_flags = 7;
  tile.display_flags = 1;
  tile.tracking_id = "track \"" + id + "\"";
  return tile;
}

TEST_F(messages_relay_test, tiles_images_notices_events_and_stored_messages) {
  output_path_ = (root_ / "frontend.out").string();
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  ::testing::relay_message_spec_t settings;
  settings.channel = 104;
  settings.id = "s1";
  settings.type = 3;
  settings.text = "enable_bandwidth_limit=1,limit_after=300";
  relay_->set_message(settings);
  relay_->set_message(text_tile(10, "m10", 3600));
  relay_->set_message(text_tile(12, "m12", 1));
  relay_->set_message(text_tile(13, "m13", 3600));
  ::testing::relay_message_spec_t image;
  image.channel = 0;
  image.id = "img";
  image.type = 1;
  image.image_name = "tile.png";
  relay_->set_message(image);
  ::testing::blob_spec_t blob;
  blob.name = "tile.png";
  blob.content = ::testing::bytes_t(2500, 0x42);
  relay_->add_blob(blob);

  peer_ = start_peer(*relay_);
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  caller_ = start_caller(*relay_);
  std::uint32_t caller_id = 0;
  for (const auto& client : relay_->clients())
    if (client.online && client.id != peer_id_) caller_id = client.id;
  test::prepare_process_root(root_);

  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const auto say = [&](const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  ASSERT_TRUE(say(vector_.password.c_str()));
  std::unique_ptr<test::role_process_t> frontend = start_frontend(input[0]);
  ::close(input[0]);

  // Once online: 104, then every tile channel; a text tile, and the image
  // tile once its image is in the user's folder.
  ASSERT_TRUE(output_shows("message channel=10 id=m10 type=0")) << read_output() << caller_->log();
  ASSERT_TRUE(output_shows("message channel=0 id=img type=1 title=\"\" text=\"\" image=2500"))
      << read_output() << caller_->log();
  EXPECT_TRUE(output_shows("message none channel=11")) << read_output();
  for (const std::uint32_t channel : {104u, 0u, 10u, 11u, 12u, 13u, 1u, 20u, 21u, 22u, 23u}) {
    EXPECT_GE(requested_channels().count(channel), 1u) << channel;
  }
  const std::filesystem::path data = std::filesystem::exists(root_ / "home/.korvane")
                                         ? root_ / "home/.korvane"
                                         : root_ / "etc/korvane";
  EXPECT_EQ(std::filesystem::file_size(data / "msg_thumbnails/0/tile.png"), 2500u);

  // The called machine's incoming session took the limit of channel 104.
  EXPECT_TRUE(peer_->log_shows("Bandwidth limit of the session process: 1, after 300", 30000))
      << peer_->log();

  // Show, accept, decline: client events with the time since the show.
  ASSERT_TRUE(say("message show 10"));
  ASSERT_TRUE(say("message accept 10"));
  ASSERT_TRUE(output_shows("message channel=13 id=m13")) << read_output();
  ASSERT_TRUE(say("message decline 13"));
  for (int i = 0; i < 400 && relay_->client_events().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto events = relay_->client_events();
  ASSERT_EQ(events.size(), 3u) << read_output() << caller_->log();
  EXPECT_EQ(events[0].first, 2u);
  EXPECT_EQ(events[0].second.find("{\"client_event_type\":\"cet_msg_sys\",\"event\":\"evt_show\","
                                  "\"channel\":10,\"language\":\"en\","
                                  "\"tracking_id\":\"track \\\"m10\\\"\",\"tq_version\":\""),
            0u)
      << events[0].second;
  EXPECT_NE(events[1].second.find("\"event\":\"evt_accept\""), std::string::npos);
  EXPECT_NE(events[1].second.find(",\"ms_since_shown\":"), std::string::npos);
  // A decline without a show on this link: 0 milliseconds.
  EXPECT_NE(events[2].second.find("\"event\":\"evt_decline\",\"channel\":13,"), std::string::npos)
      << events[2].second;
  EXPECT_NE(events[2].second.find(",\"ms_since_shown\":0}"), std::string::npos);

  // A notice fetches its channel again: new content, handed out again.
  relay_->set_message(text_tile(10, "m10b", 3600));
  ASSERT_TRUE(relay_->send_to_client(caller_id, ::testing::motd_packet(0, 10)));
  ASSERT_TRUE(output_shows("message channel=10 id=m10b")) << read_output() << caller_->log();

  // A restart shows the fresh stored messages without asking for them; the
  // stale one (a refresh second) is asked for again with its id and kept as
  // "not modified".
  ::close(input[1]);
  frontend->signal(SIGTERM);
  EXPECT_EQ(frontend->wait_exit(20000), 0) << caller_->log();
  EXPECT_TRUE(peer_->log_shows("backend shutting down", 20000)) << peer_->log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::multiset<std::uint32_t> before = requested_channels();
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_TRUE(say(vector_.password.c_str()));
  frontend = start_frontend(input[0]);
  ::close(input[0]);
  ASSERT_TRUE(output_shows("message channel=12 id=m12")) << read_output() << caller_->log();
  ASSERT_TRUE(output_shows("message channel=10 id=m10b")) << read_output();
  const std::multiset<std::uint32_t> after = requested_channels();
  EXPECT_EQ(after.count(10), before.count(10)) << "a fresh stored message was asked for";
  EXPECT_EQ(after.count(0), before.count(0));
  EXPECT_GT(after.count(12), before.count(12));
  bool asked_with_id = false;
  for (const auto& request : relay_->message_requests())
    if (request.channel == 12 && request.id == "m12") asked_with_id = request.code == 29;
  EXPECT_TRUE(asked_with_id);
  // A session that ran ends with status 0.
  EXPECT_TRUE(output_shows("session started")) << read_output();
  ::close(input[1]);
  frontend->signal(SIGTERM);
  EXPECT_EQ(frontend->wait_exit(20000), 0) << caller_->log();
}

}  // namespace
}  // namespace app
