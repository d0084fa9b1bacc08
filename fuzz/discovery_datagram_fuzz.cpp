// Discovery messages as the LAN delivers them. Random bytes never pass the
// digest, so the input's payload is sealed here under the key, and the
// sealed message opens to the record the payload reads as; the same
// message with one byte changed (the input picks which) opens to nothing.
// The input itself, as a message, is checked as before: header, IV,
// ciphertext and digest never crash, and what opens seals again and opens
// to the same record.
//
// Input: two bytes picking the byte to change, then the payload.

#include <cstring>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "netservices/discovery/discovery_seal.h"

namespace {

bool same_numbers(const app::discovery_announce_t& a, const app::discovery_announce_t& b) {
  // Texts may lose a trailing NUL on reading; the numbers stay.
  if (a.flags != b.flags || a.port != b.port || a.revision != b.revision) return false;
  if (a.host.roster_item.path_suffix.empty() && a.host.client_id() != b.host.client_id()) {
    return false;
  }
  return a.host.picture.size() == b.host.picture.size();
}

base::auto_blob_t with_header(const base::auto_blob_t& body) {
  base::byte_buffer_t message;
  base::prot::data_writer_be_t writer(message);
  writer.write_u16(app::discovery_seal_t::magic);
  writer.write_u16(app::discovery_seal_t::format_version);
  message.append(body.data(), body.size());
  return base::auto_blob_t(message.peek(message.size()), message.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  // Derived once per process, as the engine does per key text.
  static app::discovery_seal_t seal("fuzz key text");
  FUZZ_CHECK(seal.has_key());

  // The input as it arrives.
  const base::auto_blob_t message = fuzz::blob_of(data, size);
  base::auto_blob_t body;
  const bool header_ok = app::discovery_seal_t::unwrap_header(message, body);
  FUZZ_CHECK(!header_ok || body.size() + 4 == size);
  base::auto_blob_t payload;
  if (header_ok && seal.unseal(body, payload)) FUZZ_CHECK(payload.size() + 52 <= size);
  app::discovery_announce_t announce;
  if (seal.open(message, announce)) {
    app::discovery_announce_t again;
    FUZZ_CHECK(seal.open(seal.build_datagram(announce), again));
    FUZZ_CHECK(same_numbers(announce, again));
  }

  // The payload sealed here: the round trip runs.
  if (size < 2) return 0;
  const base::auto_blob_t chosen = fuzz::blob_of(data + 2, size - 2);
  base::auto_blob_t sealed;
  FUZZ_CHECK(seal.seal(chosen, sealed));
  base::auto_blob_t opened;
  FUZZ_CHECK(seal.unseal(sealed, opened));
  FUZZ_CHECK(opened.size() == chosen.size() &&
             (chosen.size() == 0 || std::memcmp(opened.data(), chosen.data(), chosen.size()) == 0));
  const base::auto_blob_t datagram = with_header(sealed);
  app::discovery_announce_t from_datagram;
  FUZZ_CHECK(seal.open(datagram, from_datagram));
  FUZZ_CHECK(same_numbers(from_datagram, app::discovery_announce_t::read(chosen)));
  app::discovery_announce_t rebuilt;
  FUZZ_CHECK(seal.open(seal.build_datagram(from_datagram), rebuilt));
  FUZZ_CHECK(same_numbers(from_datagram, rebuilt));

  // One changed byte of header, IV, ciphertext or digest: nothing opens.
  const std::size_t at = (std::size_t{data[0]} << 8 | data[1]) % datagram.size();
  base::auto_blob_t changed(datagram.data(), datagram.size());
  changed.data()[at] ^= 0x5a;
  app::discovery_announce_t forged;
  FUZZ_CHECK(!seal.open(changed, forged));
  return 0;
}
