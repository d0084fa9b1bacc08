#pragma once
// The sealed form of a LAN announcement: a four-byte header (magic, format
// version), then a fresh IV and the AES-128-CBC ciphertext of the payload's
// SHA-256 digest followed by the payload. The key comes from the network's
// shared key text by PBKDF2, once per key text; it is never logged.
//
// The digest is unkeyed: anyone holding the key text can forge a message,
// so what a message announces is listed, never trusted.
//
// This system's payload ends, after the announce record, in a stamp: a tag
// and the sender's wall clock in milliseconds since the epoch. A reader of
// the record alone passes over it; the engine takes the stamp off to drop
// replays.

#include <cstdint>
#include <optional>

#include "base/crypto/aes.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/service/discovery_records.h"

namespace app {

class discovery_seal_t {
 public:
  static constexpr std::uint16_t magic = 23017;
  static constexpr std::uint16_t format_version = 3;
  static constexpr std::uint32_t header_size = 4;
  static constexpr std::uint32_t digest_size = 32;
  static constexpr std::uint32_t stamp_tag = 0x6b765453;
  static constexpr std::uint32_t stamp_size = 12;

  explicit discovery_seal_t(const base::string_t& key_text);
  ~discovery_seal_t();
  discovery_seal_t(const discovery_seal_t&) = delete;
  discovery_seal_t& operator=(const discovery_seal_t&) = delete;

  // False when the key could not be derived; nothing seals or opens then.
  bool has_key() const { return key_.size() == base::aes_cipher_t::key_size; }

  // Header and sealed announce record, stamped with `sent_ms` when given;
  // empty when sealing fails (the caller then sends nothing).
  base::auto_blob_t build_datagram(const discovery_announce_t& announce,
                                   std::optional<std::int64_t> sent_ms = std::nullopt);
  // Takes the stamp off an opened payload: its time, or none when the
  // payload carries no stamp (and is left as it is).
  static std::optional<std::int64_t> take_stamp(base::auto_blob_t& payload);
  bool seal(const base::auto_blob_t& payload, base::auto_blob_t& body);
  bool unseal(const base::auto_blob_t& body, base::auto_blob_t& payload);
  // The part after a header of the right magic and version; a message of
  // only the header has none and is refused.
  static bool unwrap_header(const base::auto_blob_t& message, base::auto_blob_t& body);

  // Header, seal and record together: false for a message that does not
  // check out.
  bool open(const base::auto_blob_t& message, discovery_announce_t& announce);

 private:
  base::auto_blob_t key_;
  base::aes_cipher_t cipher_;
  base::logger_t logger_;
};

}  // namespace app
