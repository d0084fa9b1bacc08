// The session loop's file-transfer trace: the local session's file reports
// and clipboard file records as downloads, the peer's file reports as
// uploads, and no file at all while the setting is off.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/wire/data_writer.h"
#include "config/locations/data_locations_test_util.h"
#include "config/store/config_test_util.h"
#include "fiber/test_helpers.h"
#include "filetransfer/file_manager_reports.h"
#include "filetransfer/progress_item.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/transfer_packets.h"
#include "service/host/host_test_util.h"
#include "service/host/session_loop_test_util.h"

namespace app {
namespace {

base::auto_acquire_t<channel_envelope_packet_t> local_record(const tqnet::packet_t& packet) {
  base::auto_acquire_t<channel_envelope_packet_t> envelope(new channel_envelope_packet_t());
  base::prot::data_writer_be_t writer(envelope->payload);
  writer.write_u8(static_cast<std::uint8_t>(packet.id()));
  packet.write_fields(writer);
  return envelope;
}

class session_loop_trace_t : public config_test::root_fixture_t {
 protected:
  std::string trace_file() const { return root_ + "/etc/korvane/file_transfer_trace.txt"; }

  void run(bool setting) {
    test::memory_store_t settings;
    settings.set("tq.features.file_transfer_log", setting ? "true" : "false");
    fiber::test::run_in_fiber([&] {
      test::scripted_loop_t loop;
      loop.services.store = &settings.store;
      loop.services.system_wide = true;
      loop.run([&](session_host_t& host) {
        host.set_clipboard_bits(3);
        const file_progress_ref_t got(new file_progress_item_t("got.txt", 4, 4));
        host.post_forward(local_record(file_report_record(0, 3, {got})));
        clipboard_file_entry_packet_t request(9, 0, 1);
        base::byte_buffer_t item;
        base::prot::data_writer_be_t writer(item);
        file_progress_item_t("pasted.bin", 7, 0).write(writer);
        auto envelope = local_record(request);
        envelope->payload.append(item.peek(item.size()), item.size());
        host.post_forward(envelope);
        auto* report = new file_transfer_packet_29_t(1, command_file_report);
        base::prot::data_writer_be_t body(report->body);
        body.write_varint32(1);
        file_progress_item_t("sent.txt", 2, 2).write(body);
        test::deliver(loop.peer.source(), report);
        test::quit();
      });
    });
  }
};

TEST_F(session_loop_trace_t, both_directions_are_traced_while_the_setting_is_on) {
  ASSERT_TRUE(set_up(config_test::system_service, true));
  run(true);
  static const std::regex time_field(R"(\d{4}-\d{2}-\d{2}, \d{2}:\d{2})");
  const std::string text =
      std::regex_replace(config_test::read_text(trace_file()), time_field, "T");
  EXPECT_NE(text.find("File Manager\tT\tfinish\tdownload\t'got.txt'"), std::string::npos) << text;
  EXPECT_NE(text.find("Clipboard\t\tT\tstart \tdownload\t'pasted.bin'"), std::string::npos) << text;
  EXPECT_NE(text.find("File Manager\tT\tstart \tupload  \t'sent.txt'"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST_F(session_loop_trace_t, with_the_setting_off_there_is_no_trace_file) {
  ASSERT_TRUE(set_up(config_test::system_service, true));
  run(false);
  EXPECT_FALSE(config_test::exists(trace_file()));
}

}  // namespace
}  // namespace app
