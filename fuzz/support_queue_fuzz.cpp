// The support queue's packets as the relay (0x4c, 0x4d) and the service
// (0x79, 0x7a) send them, and the view filter's settings text. The first
// byte picks the reader. A 0x79 or 0x7a that reads must read again, whole,
// from what it writes, with the same kind and list sizes; a 0x4c whose
// body fails keeps its id and has status 0, and one that reads uses every
// byte; the filter's queues are each selected once; the filter's text as a
// program name yields only an id of its form behind its own check code.

#include <set>
#include <string>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "protocol/service/session_queue_updates.h"
#include "supportqueue/file_name_request.h"
#include "supportqueue/server_packets.h"
#include "supportqueue/view_filter.h"

namespace {

template <class packet_class_t>
base::byte_buffer_t fields_of(const packet_class_t& packet) {
  base::byte_buffer_t bytes;
  base::prot::data_writer_be_t writer(bytes);
  packet.write_fields(writer);
  return bytes;
}

void update(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  app::session_queue_update_packet_t first(in);
  if (in.failed()) return;
  const base::byte_buffer_t bytes = fields_of(first);
  base::prot::data_reader_be_t again(bytes);
  app::session_queue_update_packet_t second(again);
  FUZZ_CHECK(!again.failed() && again.remaining() == 0);
  FUZZ_CHECK(second.kind == first.kind);
  FUZZ_CHECK(second.requests.size() == first.requests.size());
  FUZZ_CHECK(second.ids.size() == first.ids.size() && second.refs.size() == first.refs.size());
  FUZZ_CHECK(second.names.size() == first.names.size());
  for (const app::session_queue_name_t& name : second.names)
    FUZZ_CHECK(name.name.length() <= app::session_queue_update_packet_t::name_limit);
}

void reply(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  app::session_queue_reply_packet_t first(in);
  if (in.failed()) return;
  const base::byte_buffer_t bytes = fields_of(first);
  base::prot::data_reader_be_t again(bytes);
  app::session_queue_reply_packet_t second(again);
  FUZZ_CHECK(!again.failed() && again.remaining() == 0);
  FUZZ_CHECK(second.kind == first.kind && second.result == first.result);
  FUZZ_CHECK(second.sequence == first.sequence && second.requests.size() == first.requests.size());
}

void server_reply(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  try {
    app::session_queue_server_reply_packet_t packet(in);
    if (in.failed()) return;
    // A relay failure ends the reply; otherwise its body is used up whole.
    if (!result_is_success(packet.result)) {
      FUZZ_CHECK(packet.status == app::sq_error);
      return;
    }
    FUZZ_CHECK(in.remaining() == 0);
    if (packet.undecodable) FUZZ_CHECK(packet.status == app::sq_error);
  } catch (const base::prot::invalid_revision_t&) {
  }
}

void server_update(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  try {
    app::session_queue_server_update_packet_t packet(in);
    // A list that did not read whole is left empty.
    if (in.failed()) {
      FUZZ_CHECK(packet.infos.empty() && packet.requests.empty() && packet.ids.empty());
      FUZZ_CHECK(packet.names.empty() && packet.queueIds.empty());
    }
  } catch (const base::prot::invalid_revision_t&) {
  }
}

void filter(const uint8_t* data, size_t size) {
  const base::string_t text(base::string_t::utf8, data, static_cast<int64_t>(size));
  app::session_queue_filter_t parsed = app::session_queue_filter_t::parse(text);
  FUZZ_CHECK(parsed.mode >= 1 && parsed.mode <= 3);
  FUZZ_CHECK((parsed.flags & ~61u) == 0);
  std::set<std::uint64_t> once(parsed.selected.begin(), parsed.selected.end());
  FUZZ_CHECK(once.size() == parsed.selected.size());
  parsed.add_queues(parsed.selected);
  const std::vector<std::uint64_t> common = parsed.common_queues();
  FUZZ_CHECK(common.size() == parsed.selected.size());
  app::session_request_t request;
  request.queueId = common.empty() ? 0 : common.front();
  request.status = 0;
  parsed.matches(request, 1, "", 5);

  // The same text as a program name: an id found has its form and its code.
  app::name_check_settings_t settings;
  settings.text = "twenty-one characters";
  settings.plus = 'q';
  settings.slash = 'z';
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string id = app::request_id_in_name(name, settings);
  if (!id.empty()) {
    FUZZ_CHECK(id.size() >= 6 && id.size() <= 8);
    FUZZ_CHECK(name.find("-a" + app::name_check_code(id, settings) + id) != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  switch (data[0] % 5) {
    case 0:
      server_reply(data + 1, size - 1);
      break;
    case 1:
      server_update(data + 1, size - 1);
      break;
    case 2:
      update(data + 1, size - 1);
      break;
    case 3:
      reply(data + 1, size - 1);
      break;
    default:
      filter(data + 1, size - 1);
      break;
  }
  return 0;
}
