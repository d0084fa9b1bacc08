// Playback by the real service for a frontend that opened the recording
// itself and handed the descriptor over: the service never opens the path
// the request names, and plays what the descriptor holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/descriptor_handover.h"
#include "app/ipc/ipc_role.h"
#include "base/error/result_codes.h"
#include "channels/recording/recording_reader.h"
#include "channels/recording/recording_test_util.h"
#include "channels/recording/session_recording_writer.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/core/service_process_test_util.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

class playback_process_test : public test::ipc_test_t {
 protected:
  std::unique_ptr<service_process_t> start_service() {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf", "");
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_TRUE(service->log_shows("Service ready")) << service->log();
    return service;
  }
  // Three frames by the recording writer; its path.
  std::string record() {
    const std::filesystem::path dir = root_ / "recordings";
    std::filesystem::create_directories(dir);
    session_recording_writer_t writer(
        true, true, {dir.c_str(), "session %i.korvane", {"a", 1}, {"b", 2}}, nullptr, nullptr);
    // Far enough apart that the player still runs after the first frame.
    for (std::uint8_t n = 0; n < 3; ++n) {
      if (n != 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const test::bytes_t frame = test::frame_bytes(n);
      frames_.push_back(frame);
      writer.feed(frame.data(), static_cast<std::uint32_t>(frame.size()), 0);
    }
    return writer.path().c_str();
  }

  std::vector<test::bytes_t> frames_;
};

TEST_F(playback_process_test, a_recording_the_frontend_opened_is_played_to_it) {
  const std::string path = record();
  std::unique_ptr<service_process_t> service = start_service();
  struct row_t {
    const char* name;
    bool hand_over;
    bool garbage;
  };
  const row_t rows[] = {
      {"handed over", true, false},
      // The path alone is never opened by the service.
      {"only named", false, false},
      {"not a recording", true, true},
  };
  const std::string garbage = (root_ / "garbage.korvane").string();
  std::ofstream(garbage) << "no recording at all";
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      const base::upid_t self(base::current_pid());
      ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self));
      const int fd = ::open(row.garbage ? garbage.c_str() : path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      descriptor_offer_t offer;
      ASSERT_TRUE(offer.listen(prefix_.c_str(), self.pid));
      service_link_t frontend(ns, self);
      frontend.take<channel_envelope_packet_t>();
      frontend.take<session_result_packet_t>();
      frontend.take<playback_control_packet_t>();
      ASSERT_TRUE(result_is_success(frontend.writer().send(
          connect_request_packet_t(connect_request_packet_t::kind_playback, path.c_str()))));
      if (row.hand_over) {
        EXPECT_TRUE(offer.hand_over(fd, static_cast<std::uint32_t>(service->pid()), 5000));
      } else {
        offer.close();
      }
      ::close(fd);
      ASSERT_TRUE(
          result_is_success(frontend.writer().send(outgoing_recording_packet_t(false, ""))));
      if (!row.hand_over || row.garbage) {
        auto ended = frontend.next<session_result_packet_t>(10000);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->result,
                  result_t::from_desk_rt_code(row.garbage ? playback_file_invalid
                                                          : playback_file_not_found));
      } else {
        for (std::size_t n = 0; n < frames_.size(); ++n) {
          auto played = frontend.next<channel_envelope_packet_t>(10000);
          ASSERT_TRUE(played) << n;
          const std::uint32_t size = played->payload.size();
          const std::uint8_t* bytes = played->payload.peek(size);
          EXPECT_EQ(test::bytes_t(bytes, bytes + size), frames_[n]);
          if (n == 0) {
            // A speed of 1.5 comes back as 15000 in a later state report.
            playback_control_packet_t speed(playback_control_packet_t::kind_speed);
            speed.value32 = 15000;
            ASSERT_TRUE(result_is_success(frontend.writer().send(speed)));
          }
        }
        ASSERT_TRUE(result_is_success(frontend.writer().send(
            playback_control_packet_t(playback_control_packet_t::kind_restart))));
        base::auto_acquire_t<playback_control_packet_t> state;
        for (int i = 0; i < 20 && !state; ++i) {
          auto report = frontend.next<playback_control_packet_t>(5000);
          if (!report) break;
          if (report->kind == playback_control_packet_t::kind_status && report->value32 == 15000) {
            state = report;
          }
        }
        ASSERT_TRUE(state);
        // The report's time is the recording's length, whatever the position.
        recording_reader_t reader;
        ASSERT_EQ(reader.open(path.c_str()), recording_reader_t::open_ready);
        EXPECT_GE(reader.header().duration_ms, 600u);
        EXPECT_EQ(state->value64, reader.header().duration_ms);
      }
      frontend.socket().close();
      ns.unregister_self();
    });
  }
  EXPECT_TRUE(service->log_shows("The frontend handed over no recording")) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app
