// Discovery messages as the LAN delivers them: header, IV, ciphertext and
// digest are checked under one key text, never crashing; what opens seals
// again and opens to the same record.

#include "fuzz/fuzz_check.h"
#include "netservices/discovery/discovery_seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  // Derived once per process, as the engine does per key text.
  static app::discovery_seal_t seal("fuzz key text");
  const base::auto_blob_t message = fuzz::blob_of(data, size);
  base::auto_blob_t body;
  const bool header_ok = app::discovery_seal_t::unwrap_header(message, body);
  FUZZ_CHECK(!header_ok || body.size() + 4 == size);
  base::auto_blob_t payload;
  if (header_ok && seal.unseal(body, payload)) FUZZ_CHECK(payload.size() + 52 <= size);
  app::discovery_announce_t announce;
  if (!seal.open(message, announce)) return 0;
  app::discovery_announce_t again;
  FUZZ_CHECK(seal.open(seal.build_datagram(announce), again));
  // Texts may lose a trailing NUL on reading; the numbers stay.
  FUZZ_CHECK(again.flags == announce.flags && again.port == announce.port);
  if (announce.host.roster_item.path_suffix.empty())
    FUZZ_CHECK(again.host.client_id() == announce.host.client_id());
  return 0;
}
