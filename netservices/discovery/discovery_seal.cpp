/*
 * Turns an announcement into an encrypted datagram and back. Outgoing, build_datagram() writes the
 * record and optional stamp, has seal() add the digest and encrypt, and puts the clear header in
 * front. Incoming, open() undoes this in reverse: unwrap_header(), unseal(), take_stamp(), then
 * the record is read. Both directions use the key derived in the constructor, and failures come
 * back as false or an empty blob.
 */
#include "netservices/discovery/discovery_seal.h"

#include <cstring>

#include "base/crypto/digest.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

namespace {

base::auto_blob_t to_blob(const base::byte_buffer_t& buffer) {
  return base::auto_blob_t(buffer.peek(buffer.size()), buffer.size());
}

}  // namespace

// A failed derivation is only logged here; the object still exists, and seal() and unseal() then
// return false through has_key().
discovery_seal_t::discovery_seal_t(const base::string_t& key_text)
    : key_(base::pbkdf2_sha256(key_text.c_str(), key_text.length(), base::aes_cipher_t::key_size)),
      logger_("discovery_seal") {
  if (!has_key()) logger_.error("Cannot derive the discovery key");
}

discovery_seal_t::~discovery_seal_t() {
  if (key_.is_valid()) key_.wipe();
}

base::auto_blob_t discovery_seal_t::build_datagram(const discovery_announce_t& announce,
                                                   std::optional<std::int64_t> sent_ms) {
  base::byte_buffer_t header;
  base::prot::data_writer_be_t header_writer(header);
  header_writer.write_u16(magic);
  header_writer.write_u16(format_version);

  base::byte_buffer_t payload;
  base::prot::data_writer_be_t payload_writer(payload);
  announce.write(payload_writer);
  if (sent_ms) {
    payload_writer.write_u32(stamp_tag);
    payload_writer.write_u64(static_cast<std::uint64_t>(*sent_ms));
  }

  base::auto_blob_t body;
  if (!seal(to_blob(payload), body)) return {};
  header.append(body.data(), body.size());
  return to_blob(header);
}

// Writes `body` only on success, as the IV followed by the ciphertext. A 100-byte payload makes
// 132 bytes of plaintext with its digest, padded to 144 by the cipher, so the body is 160 bytes
// and the datagram 164.
bool discovery_seal_t::seal(const base::auto_blob_t& payload, base::auto_blob_t& body) {
  if (!has_key()) return false;
  const base::auto_blob_t digest = base::sha256(payload);
  const base::auto_blob_t iv = cipher_.random_iv();
  if (digest.size() != digest_size || iv.size() != base::aes_cipher_t::iv_size) {
    logger_.error("Cannot seal a discovery message: no digest or IV");
    return false;
  }
  base::auto_blob_t plaintext(digest_size + payload.size());
  std::memcpy(plaintext.data(), digest.data(), digest_size);
  // An empty payload may have no data pointer, and memcpy must not be given a null one even for
  // zero bytes.
  if (payload.size() != 0)
    std::memcpy(plaintext.data() + digest_size, payload.data(), payload.size());
  base::auto_blob_t ciphertext;
  if (!cipher_.encrypt(key_, iv, plaintext, ciphertext)) {
    logger_.error("Cannot encrypt a discovery message");
    return false;
  }
  base::auto_blob_t sealed(iv.size() + ciphertext.size());
  std::memcpy(sealed.data(), iv.data(), iv.size());
  std::memcpy(sealed.data() + iv.size(), ciphertext.data(), ciphertext.size());
  body = sealed;
  return true;
}

// Leaves `payload` untouched unless the digest matches, so a caller never sees bytes that failed
// the check.
bool discovery_seal_t::unseal(const base::auto_blob_t& body, base::auto_blob_t& payload) {
  if (!has_key() || body.size() < base::aes_cipher_t::iv_size) return false;
  const base::auto_blob_t iv(body.data(), base::aes_cipher_t::iv_size);
  const base::auto_blob_t ciphertext(body.data() + base::aes_cipher_t::iv_size,
                                     body.size() - base::aes_cipher_t::iv_size);
  base::auto_blob_t plaintext;
  if (!cipher_.decrypt(key_, iv, ciphertext, plaintext)) return false;
  // Must come before the subtraction below, which is unsigned and would wrap for a plaintext under
  // 32 bytes.
  if (plaintext.size() < digest_size) return false;
  const base::auto_blob_t inner(plaintext.data() + digest_size, plaintext.size() - digest_size);
  const base::auto_blob_t digest = base::sha256(inner);
  if (digest.size() != digest_size ||
      std::memcmp(digest.data(), plaintext.data(), digest_size) != 0)
    return false;
  payload = inner;
  return true;
}

// Looks only at the last 12 bytes: a four-byte tag, then eight bytes of time. A 112-byte payload
// is read from offset 100 and, if the tag matches, cut to its first 100 bytes.
std::optional<std::int64_t> discovery_seal_t::take_stamp(base::auto_blob_t& payload) {
  if (payload.size() < stamp_size) return std::nullopt;
  const std::uint32_t at = payload.size() - stamp_size;
  base::prot::data_reader_be_t reader(payload.data() + at, stamp_size);
  reader.set_throw_on_error(false);
  std::uint32_t tag = 0;
  std::uint64_t sent = 0;
  reader.read_u32(tag);
  reader.read_u64(sent);
  if (reader.failed() || tag != stamp_tag) return std::nullopt;
  payload = base::auto_blob_t(payload.data(), at);
  return static_cast<std::int64_t>(sent);
}

bool discovery_seal_t::unwrap_header(const base::auto_blob_t& message, base::auto_blob_t& body) {
  if (message.size() <= header_size) return false;
  base::prot::data_reader_be_t reader(message.data(), header_size);
  // Read errors are gathered in failed(), so one check after both reads covers them.
  reader.set_throw_on_error(false);
  std::uint16_t found_magic = 0;
  std::uint16_t found_version = 0;
  reader.read_u16(found_magic);
  reader.read_u16(found_version);
  if (reader.failed() || found_magic != magic || found_version != format_version) return false;
  body = base::auto_blob_t(message.data() + header_size, message.size() - header_size);
  return true;
}

// The stamp is discarded here. A caller that needs the sender's time has to run unwrap_header(),
// unseal() and take_stamp() itself.
bool discovery_seal_t::open(const base::auto_blob_t& message, discovery_announce_t& announce) {
  base::auto_blob_t body;
  base::auto_blob_t payload;
  if (!unwrap_header(message, body) || !unseal(body, payload)) return false;
  take_stamp(payload);
  announce = discovery_announce_t::read(payload);
  return true;
}

}  // namespace app
