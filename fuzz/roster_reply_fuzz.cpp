// The relay's roster replies (0x1c): a reply of another revision is refused
// whole; any other keeps its request id, and a body that does not decode
// leaves every list empty and fails the request. The frontend's answer
// built from it always writes and reads back.
//
// Input: the packet's bytes after its id.

#include "base/error/exception.h"
#include "base/error/result_codes.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "protocol/service/roster_relay_packets.h"
#include "service/handler/roster_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  try {
    auto* reply = new app::roster_response_packet_t(reader);
    const tqnet::packet_ref_t packet(reply);
    if (reply->undecodable) {
      FUZZ_CHECK(reply->result == result_t::from_result_code(result_invalid_packet));
      FUZZ_CHECK(reply->rosters.empty() && reply->items.empty() && reply->tags.empty() &&
                 reply->results.empty() && reply->request_type == 0);
    }
    FUZZ_CHECK(reply->items.size() <= size && reply->rosters.size() <= size &&
               reply->results.size() <= size);
    auto answer = app::roster_answer_of(packet);
    FUZZ_CHECK(answer);
    base::byte_buffer_t bytes;
    base::prot::data_writer_be_t writer(bytes);
    answer->write_fields(writer);
    base::prot::data_reader_be_t back(bytes.peek(0), bytes.size());
    const app::roster_reply_packet_t again(back);
    FUZZ_CHECK(!back.failed() && again.req_type == answer->req_type);
  } catch (const base::prot::invalid_revision_t&) {
    // Another packet revision.
  }
  return 0;
}
