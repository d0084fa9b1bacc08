// The peer's file-manager records as the serving side takes them: 0x28
// requests through the request dispatcher (over an endpoint that answers at
// once), and the operation and file reports of 0x29. Every reply must read
// back whole; a file report that reads writes itself again to the same bytes.
//
// Input: one byte choosing the record (even 0x28, odd 0x29), then the
// record's fields from its sequence byte on.

#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_manager_reports.h"
#include "filetransfer/file_request_dispatcher.h"
#include "filetransfer/null_file_transfer.h"
#include "fuzz/fuzz_check.h"

namespace {

// Turns the input into one record and sends it down one of two paths. A request goes through a
// dispatcher whose endpoint answers inside the call, and the sink puts each reply through bytes_of
// and read. A report is parsed into items, rebuilt as a record and compared in its written form.
// Both directions use registries filled here, so a record type missing from this function could be
// neither written nor read by the helpers.
void add_readers(base::prot::packet_registry_t& registry) {
  registry.add_factory(0x28, base::prot::make_packet_factory<app::file_transfer_packet_28_t>());
  registry.add_factory(0x29, base::prot::make_packet_factory<app::file_transfer_packet_29_t>());
}

std::vector<uint8_t> bytes_of(const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::packet_registry_t registry;
  add_readers(registry);
  registry.write_packet(packet, writer);
  // Points into the local buffer, so the bytes are copied into the vector before the buffer goes
  // away.
  const uint8_t* at = buffer.peek(buffer.size());
  return std::vector<uint8_t>(at, at + buffer.size());
}

// Expects the record type as the first byte, since the registry picks the factory by it. The
// result tests false when no packet could be read, and callers check that before use.
base::auto_acquire_t<tqnet::packet_t> read(const std::vector<uint8_t>& bytes) {
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  base::prot::packet_registry_t registry;
  add_readers(registry);
  return registry.read_packet(reader);
}

class checking_sink_t final : public app::i_packet_sink_t {
 public:
  // Runs inside the dispatcher's call, so a reply that cannot be read back stops the run at the
  // request that caused it.
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    FUZZ_CHECK(read(bytes_of(packet)));
  }
  app::packet_statistics_t statistics() const override { return {}; }
};

// Answers every request at once with what a real endpoint could say.
class answering_t final : public app::null_file_transfer_t {
 public:
  // The listener is called before this returns, as in the other overrides, so the dispatcher must
  // cope with an answer arriving while it is still passing on the request.
  void list(app::file_list_listener_t* listener, const base::string_t&) override {
    listener->on_list(0, app::make_entry_list());
  }
  void change_dir(app::file_list_listener_t* listener, const base::string_t& path) override {
    listener->on_dir_changed(0, path);
  }
  void report_current_dir(app::file_list_listener_t* listener) override {
    listener->on_current_dir("/");
  }
  void create_dir(app::file_list_listener_t* listener, const base::string_t&) override {
    listener->on_dir_created(0);
  }
  void rename(app::file_list_listener_t* listener, const base::string_t&,
              const base::string_t&) override {
    listener->on_renamed(0);
  }
  void go_to(app::file_list_listener_t* listener, std::uint32_t) override {
    listener->on_dir_changed(0, "/");
  }
  void prepare(app::file_transfer_client_t* client, const app::name_list_t&) override {
    client->on_prepared(0, app::make_entry_list());
  }
  // Hands back the caller's file id and flags with an empty blob, so the reply path also runs for
  // a block without data.
  void read_block(std::uint32_t file_id, std::uint32_t, std::uint32_t flags,
                  app::file_transfer_client_t* client) override {
    client->on_block(1, file_id, 0, flags, base::auto_blob_t());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > fuzz::max_input) return 0;
  const bool report = (data[0] & 1) != 0;
  // A copy, because the type byte is overwritten and the fuzzer's input is const.
  std::vector<uint8_t> bytes(data, data + size);
  // Only the lowest bit of the input's first byte counts: 0x05 becomes 0x29 and 0x04 becomes 0x28.
  bytes[0] = report ? 0x29 : 0x28;
  auto packet = read(bytes);
  if (!packet) return 0;
  if (!report) {
    answering_t endpoint;
    checking_sink_t sink;
    app::file_sequence_counter_t sequence;
    // Takes the addresses of the three locals above; being declared last, it is destroyed before
    // them.
    app::file_request_dispatcher_t dispatcher(&endpoint, &sink, &sequence);
    // The cast holds because the first byte was set to 0x28 and the registry builds this type for
    // it.
    auto& record = static_cast<app::file_transfer_packet_28_t&>(*packet);
    // The request's own id decides whether replies are held, so the input reaches both modes.
    dispatcher.set_hold((record.request_id & 1) != 0);
    dispatcher.dispatch(record);
    // Ends the hold before the count is checked: from here on nothing may stay pending, whether or
    // not the request was held.
    dispatcher.set_hold(false);
    FUZZ_CHECK(dispatcher.pending_count() == 0);
    return 0;
  }
  auto& record = static_cast<app::file_transfer_packet_29_t&>(*packet);
  // The result is not used: a record that is no operation report is fine, and reading it must
  // merely not crash.
  app::read_op_report(record);
  app::file_progress_list_t items;
  if (!app::read_file_report(record, items)) return 0;
  // This first writing is the reference, not the input, which may hold the same items in another
  // form.
  const auto again = bytes_of(app::file_report_record(record.channel, record.value, items));
  auto second = read(again);
  FUZZ_CHECK(second);
  app::file_progress_list_t items_again;
  FUZZ_CHECK(
      app::read_file_report(static_cast<app::file_transfer_packet_29_t&>(*second), items_again));
  // Channel and value again come from the first record, so a difference here can only come from
  // the reread items.
  FUZZ_CHECK(bytes_of(app::file_report_record(record.channel, record.value, items_again)) == again);
  return 0;
}
