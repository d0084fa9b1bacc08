#include "channels/recording/screen_recording_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "base/files/temp_dir_test_util.h"
#include "channels/recording/recording_reader.h"
#include "channels/recording/recording_test_util.h"
#include "protocol/peer/feature_packets.h"

namespace app {
namespace {

// One log for what the host and the processes get, in order.
struct journal_t : i_recording_processes_t {
  void send_to_processes(std::int32_t role, std::uint32_t user,
                         const recording_packet_ref_t& packet) override {
    auto* report = dynamic_cast<recording_record_packet_t*>(packet.get());
    if (report) {
      lines.push_back("report " + std::to_string(role) + " " + std::to_string(user) + " flags " +
                      std::to_string(report->value));
    } else {
      lines.push_back("process " + std::to_string(role) + " " + std::to_string(user) + " type " +
                      std::to_string(packet->id()));
    }
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
  std::vector<std::string> lines;
};

struct host_t : i_capture_host_t {
  explicit host_t(journal_t* journal) : journal(journal) {}
  void post_send_packet(const recording_packet_ref_t& packet) override {
    std::string line = "host ";
    if (auto* command = dynamic_cast<screen_recording_packet_t*>(packet.get())) {
      line += "kind " + std::to_string(command->command);
    } else if (auto* option = dynamic_cast<session_option_packet_t*>(packet.get())) {
      line += "option " + std::to_string(option->option) + "=" + std::to_string(option->value);
    } else {
      line += "packet " + std::to_string(packet->id());
    }
    journal->lines.push_back(line);
  }
  journal_t* journal;
};

class screen_recording_test_t : public ::testing::Test {
 protected:
  screen_recording_packet_t request(std::uint8_t kind, std::uint32_t process = 0) {
    screen_recording_packet_t packet(kind);
    packet.user = user_;
    packet.process = base::upid_t(process, 1);
    packet.flag = true;  // a terminal user: a record of its own
    packet.text_a = "screen";
    packet.value = 7;
    packet.text_b = "screen %i.korvane";
    packet.text_c = dir_.path().c_str();
    return packet;
  }
  bool send(std::uint8_t kind, std::uint32_t process = 0) {
    return service_.handle_request(request(kind, process), user_);
  }
  std::string report(std::uint32_t flags) const {
    return "report " + std::to_string(ipc_role_control) + " " + std::to_string(user_) + " flags " +
           std::to_string(flags);
  }
  std::string report3(std::uint32_t flags) const {
    return "report " + std::to_string(ipc_role_frontend) + " " + std::to_string(user_) + " flags " +
           std::to_string(flags);
  }

  const std::uint32_t user_ = static_cast<std::uint32_t>(::geteuid());
  base::test::temp_dir_t dir_;
  journal_t journal_;
  host_t host_{&journal_};
  screen_recording_service_t service_{&journal_};
};

TEST_F(screen_recording_test_t, the_recording_stops_only_with_the_users_last_client) {
  EXPECT_FALSE(send(8, 11));
  EXPECT_FALSE(send(8, 12));
  EXPECT_FALSE(send(8, 12)) << "a process counts once";
  EXPECT_EQ(service_.client_count(user_), 2);
  EXPECT_TRUE(send(2));
  EXPECT_FALSE(send(2)) << "a second start changes nothing";
  service_.on_process_gone(base::upid_t(11, 1));
  EXPECT_TRUE(service_.record_for(user_).writer);
  journal_.take();
  service_.on_process_gone(base::upid_t(12, 1));
  EXPECT_FALSE(service_.record_for(user_).writer);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{report(0), report3(0)}));
}

TEST_F(screen_recording_test_t, resume_sends_area_option_and_audio_to_the_host_before_the_report) {
  send(2);
  service_.on_host_attached(user_, true, &host_);
  send(4);
  journal_.take();
  send(5);
  EXPECT_EQ(journal_.take(),
            (std::vector<std::string>{"host kind 13", "host option 10=1", "host kind 9",
                                      "host kind 11", report(1), report3(1)}));
  send(10);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"host kind 10", "host kind 11",
                                                       report(1 | 8), report3(1 | 8)}));
  send(7);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"host kind 7"})) << "passed on, no report";
}

TEST_F(screen_recording_test_t, reports_without_writer_or_host_and_after_a_restart) {
  service_.on_report_timer();
  EXPECT_TRUE(journal_.take().empty()) << "no periodic report without a recording";
  send(2);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{report(3), report3(3)}));
  service_.on_report_timer();
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{report(64), report3(64)}));
  service_.on_host_attached(user_, true, &host_);
  journal_.take();
  service_.on_host_changed(user_, &host_);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                 "host kind 13", "host kind 9", "host kind 11", "host option 10=1",
                                 "process " + std::to_string(ipc_role_control) + " " +
                                     std::to_string(user_) + " type 123",
                                 report(1 | 32), report3(1 | 32)}));
  send(6);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"host kind 13", report(1), report3(1)}));
  service_.on_host_changed(user_, nullptr);
  EXPECT_FALSE(service_.record_for(user_).writer) << "the capture is gone";
}

TEST_F(screen_recording_test_t, a_request_for_another_user_is_refused) {
  screen_recording_packet_t packet = request(2);
  packet.user = user_ + 1;
  EXPECT_FALSE(service_.handle_request(packet, user_));
  EXPECT_FALSE(service_.record_for(user_ + 1).writer);
  EXPECT_TRUE(journal_.take().empty());
}

TEST_F(screen_recording_test_t, the_capture_stream_is_written_with_its_pauses_left_out) {
  send(2);
  service_.on_host_attached(user_, true, &host_);
  const test::bytes_t frame = test::frame_bytes(0);
  service_.on_session_packet(user_, frame.data(), static_cast<std::uint32_t>(frame.size()));
  send(4);
  journal_.take();
  const test::bytes_t late = test::frame_bytes(1);
  service_.on_session_packet(user_, late.data(), static_cast<std::uint32_t>(late.size()));
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"host kind 4"})) << "pause repeated";
  const std::string path = service_.record_for(user_).writer->path().c_str();
  send(3);
  EXPECT_EQ(journal_.take().front(), "host packet 11") << "the capture is told to quit";
  recording_reader_t reader;
  ASSERT_EQ(reader.open(path.c_str()), recording_reader_t::open_ready);
  EXPECT_EQ(reader.header().identity1.text, "screen");
  EXPECT_EQ(reader.header().identity2.value, 7u);
  base::auto_blob_t packet;
  std::uint64_t time = 0;
  ASSERT_EQ(reader.next(packet, time), recording_reader_t::next_record);
  EXPECT_EQ(test::bytes_of(packet), frame);
  ASSERT_EQ(reader.next(packet, time), recording_reader_t::next_record);
  EXPECT_EQ(test::bytes_of(packet), late);
  EXPECT_EQ(reader.next(packet, time), recording_reader_t::next_end);
}

}  // namespace
}  // namespace app
