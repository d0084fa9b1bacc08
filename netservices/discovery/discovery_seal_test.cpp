/*
 * Exercises sealing and opening from both ends: round trips between two objects, a fixed message
 * made elsewhere, bodies built by hand with the cipher's password call, and damaged messages that
 * must be refused. The stamp is checked on the decrypted payload, and the last test sends a large
 * sealed message through the fragment reassembler before opening it. Small helpers build the
 * sample record and join raw pieces into messages.
 */
#include "netservices/discovery/discovery_seal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/crypto/digest.h"
#include "net/lan_fragments.h"
#include "net/net_test_util.h"

namespace app {
namespace {

// The picture size sets how large the sealed message gets, so one record serves both the small
// tests and the fragment test. The bytes follow a pattern (1, 14, 27 for the default three), so
// lost or swapped data shows up when hosts are compared.
discovery_announce_t sample_announce(std::uint32_t picture_size = 3) {
  discovery_announce_t a;
  a.set_response_needed(true);
  a.port = 21118;
  a.network_id = "office";
  a.host.roster_item.client_id = 1234;
  a.host.roster_item.name = "ann";
  a.host.os_type = 4;
  a.host.comp_name = "desk";
  a.host.prefix = "tq";
  a.host.picture = base::auto_blob_t(picture_size);
  for (std::uint32_t i = 0; i < picture_size; ++i)
    a.host.picture.data()[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return a;
}

base::auto_blob_t concat(const base::auto_blob_t& a, const base::auto_blob_t& b) {
  base::auto_blob_t out(a.size() + b.size());
  if (a.size()) std::memcpy(out.data(), a.data(), a.size());
  if (b.size()) std::memcpy(out.data() + a.size(), b.data(), b.size());
  return out;
}

// Writes both numbers high byte first, as the sealing code does: 23017 becomes 59 e9 and version 3
// becomes 00 03. Taking them as arguments lets a test build headers that must be refused.
base::auto_blob_t header(std::uint16_t magic, std::uint16_t version) {
  const std::uint8_t bytes[] = {
      static_cast<std::uint8_t>(magic >> 8), static_cast<std::uint8_t>(magic),
      static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version)};
  return base::auto_blob_t(bytes, 4);
}

TEST(discovery_seal, one_seal_opens_another_with_the_same_key_text) {
  discovery_seal_t sender("shared text");
  discovery_seal_t receiver("shared text");
  ASSERT_TRUE(sender.has_key());
  const discovery_announce_t sent = sample_announce();
  const base::auto_blob_t message = sender.build_datagram(sent);
  // Twenty bytes are the four of the header plus the 16 of the IV. What follows is ciphertext,
  // which CBC yields in whole 16-byte blocks, hence the remainder check below.
  ASSERT_GT(message.size(), 20u);
  EXPECT_EQ(message.data()[0], 0x59);
  EXPECT_EQ(message.data()[1], 0xe9);
  EXPECT_EQ(message.data()[3], 3);
  EXPECT_EQ((message.size() - 20) % 16, 0u);

  discovery_announce_t opened;
  ASSERT_TRUE(receiver.open(message, opened));
  EXPECT_TRUE(opened.is_response_needed());
  EXPECT_EQ(opened.port, 21118u);
  EXPECT_STREQ(opened.network_id.c_str(), "office");
  EXPECT_TRUE(opened.host == sent.host);

  // A fresh IV every time: the same record never seals to the same bytes.
  EXPECT_NE(sender.build_datagram(sent), message);
}

TEST(discovery_seal, a_stamp_follows_the_record_where_a_reader_of_the_record_passes_over_it) {
  discovery_seal_t seal("shared text");
  const discovery_announce_t sent = sample_announce();
  const std::int64_t when = 1798761600123;
  base::auto_blob_t body;
  // Going through unwrap_header() and unseal() instead of open() keeps the stamp in the payload,
  // since open() takes it off and drops it.
  ASSERT_TRUE(discovery_seal_t::unwrap_header(seal.build_datagram(sent, when), body));
  base::auto_blob_t payload;
  ASSERT_TRUE(seal.unseal(body, payload));
  // The record alone, as a peer without stamps reads it.
  const discovery_announce_t plain = discovery_announce_t::read(payload);
  EXPECT_TRUE(plain.host == sent.host);
  EXPECT_EQ(plain.port, sent.port);
  // The stamp comes off whole; the rest is the unstamped payload.
  base::auto_blob_t unstamped;
  ASSERT_TRUE(discovery_seal_t::unwrap_header(seal.build_datagram(sent), body));
  ASSERT_TRUE(seal.unseal(body, unstamped));
  // take_stamp() shortens the payload in place, so the plain read above has to come first. What is
  // left must equal, byte for byte, the payload of the same record sealed without a stamp.
  EXPECT_EQ(discovery_seal_t::take_stamp(payload), std::optional<std::int64_t>(when));
  EXPECT_EQ(payload, unstamped);
  // Without one, nothing comes off.
  EXPECT_EQ(discovery_seal_t::take_stamp(unstamped), std::nullopt);
  EXPECT_EQ(unstamped, payload);
  // These three bytes are the start of the stamp's tag, but a payload under 12 bytes is turned
  // away on its length before any tag is read.
  base::auto_blob_t short_payload("\x6b\x76\x54", 3);
  EXPECT_EQ(discovery_seal_t::take_stamp(short_payload), std::nullopt);
}

TEST(discovery_seal, a_message_sealed_elsewhere_opens) {
  // Sealed outside this code base (PBKDF2 and AES-CBC of the standard
  // tools) under "fuzz key text", IV 00 01 .. 0f.
  const char* hex_text =
      "59e90003000102030405060708090a0b0c0d0e0f267ca40bbaebc464b14ec9d7ae60b3c65691b7b56d90ceaeaf"
      "1899aeadb9ccb9bea115daf9a30b0cea27ac832abc7691d01dd04042d139a463ff49d4eac00c0a38abae7d4a7d"
      "70e06935c630d81405f9e113ae1b23cd428eefaa313b9d2fef41f956e9dc797a0397a8ca8d9554343b62aa9309"
      "66c1b9545100d76de62a7c6438";
  const base::auto_blob_t message = base::auto_blob_t::from_hex(hex_text);
  // 148 bytes are 4 of header, 16 of IV and 128 of ciphertext, or eight blocks. The check also
  // catches a hex string that was cut short or mistyped in length.
  ASSERT_EQ(message.size(), 148u);
  discovery_seal_t seal("fuzz key text");
  discovery_announce_t opened;
  ASSERT_TRUE(seal.open(message, opened));
  EXPECT_EQ(opened.host.client_id(), 1234u);
  EXPECT_STREQ(opened.host.comp_name.c_str(), "desk");
  EXPECT_STREQ(opened.network_id.c_str(), "office");
  EXPECT_EQ(opened.major, 9u);
  EXPECT_EQ(opened.patch, 2u);
}

TEST(discovery_seal, the_key_is_the_one_the_password_cipher_derives) {
  // A peer sealing with the cipher's own password path must be readable.
  base::aes_cipher_t cipher;
  const base::auto_blob_t iv = cipher.random_iv();
  const base::auto_blob_t digest_of_nothing = base::sha256(nullptr, 0);
  base::auto_blob_t ciphertext;
  // Ciphertext from the password call opens below only if the constructor's key derivation gives
  // the same key for the same text. There is no header here, so the body goes straight to
  // unseal().
  ASSERT_TRUE(cipher.encrypt_with_password("k", iv, digest_of_nothing, ciphertext));
  discovery_seal_t seal("k");
  // Starts out non-empty, so that a size of zero afterwards proves unseal() wrote the result.
  base::auto_blob_t payload("x", 1);
  // Exactly the digest of the empty payload: accepted, empty payload.
  ASSERT_TRUE(seal.unseal(concat(iv, ciphertext), payload));
  EXPECT_EQ(payload.size(), 0u);
}

TEST(discovery_seal, what_does_not_check_out_is_dropped) {
  discovery_seal_t seal("shared text");
  discovery_seal_t stranger("another text");
  const base::auto_blob_t message = seal.build_datagram(sample_announce());
  // The genuine body without its four header bytes. Joined to a wrong header it makes a message in
  // which the header alone is at fault.
  const base::auto_blob_t body = message.slice(4);
  base::aes_cipher_t cipher;
  const base::auto_blob_t iv = cipher.random_iv();

  // A body whose digest does not match what it carries.
  base::auto_blob_t bad_digest_plain = base::sha256(nullptr, 0);
  bad_digest_plain = concat(bad_digest_plain, base::auto_blob_t("payload", 7));
  base::auto_blob_t bad_digest_cipher;
  // Encrypted under the same key text as `seal`, so decryption succeeds and the refusal has to
  // come from the digest comparison; the short plaintext below is likewise refused for its length.
  ASSERT_TRUE(cipher.encrypt_with_password("shared text", iv, bad_digest_plain, bad_digest_cipher));
  // A plaintext shorter than a digest.
  base::auto_blob_t short_cipher;
  ASSERT_TRUE(
      cipher.encrypt_with_password("shared text", iv, base::auto_blob_t("short", 5), short_cipher));
  // A flipped byte in the last block spoils the padding or the digest.
  base::auto_blob_t flipped = message.clone();
  // The flip is made on a clone, because `message` itself must still open at the end of the test.
  flipped.data()[flipped.size() - 1] ^= 1;

  struct case_t {
    const char* what;
    base::auto_blob_t message;
  };
  // The cases stop at different stages. Wrong headers and messages of four bytes or fewer fail in
  // unwrap_header(); the IV alone and the partial block pass the size check in unseal() and fail
  // at decryption.
  const case_t cases[] = {
      {"wrong magic", concat(header(23016, 3), body)},
      {"wrong version", concat(header(23017, 2), body)},
      {"header only", header(23017, 3)},
      {"shorter than a header", base::auto_blob_t("\x59\xe9", 2)},
      {"empty", base::auto_blob_t()},
      {"IV only", concat(header(23017, 3), iv)},
      {"IV and a partial block", concat(header(23017, 3), concat(iv, base::auto_blob_t("abc", 3)))},
      {"digest mismatch", concat(header(23017, 3), concat(iv, bad_digest_cipher))},
      {"plaintext shorter than a digest", concat(header(23017, 3), concat(iv, short_cipher))},
      {"flipped byte", flipped},
  };
  for (const case_t& c : cases) {
    discovery_announce_t announce;
    EXPECT_FALSE(seal.open(c.message, announce)) << c.what;
  }
  discovery_announce_t announce;
  EXPECT_FALSE(stranger.open(message, announce)) << "another key text";
  // The control: the unaltered message opens, so the refusals above come from the changes made and
  // from the other key, not from a sample that never opened.
  EXPECT_TRUE(seal.open(message, announce));
}

TEST(discovery_seal, a_large_announcement_travels_in_fragments) {
  // The reassembled message is collected from the current fiber's queue, so the body has to run on
  // a fiber.
  tqnet::test::run_on_fiber([](fiber::scheduler_t&) {
    discovery_seal_t seal("shared text");
    const discovery_announce_t sent = sample_announce(20000);
    const base::auto_blob_t message = seal.build_datagram(sent);
    tqnet::fragment_reassembler_t reassembler(8192);
    base::data::array_t<base::auto_blob_t> datagrams;
    tqnet::split_into_fragments(datagrams, reassembler, message);
    // An assertion that ends the body on failure, since the steps below index datagrams 0 to 2.
    ASSERT_EQ(datagrams.count(), 3u);
    const tqnet::net_address_t from = tqnet::net_address_t::from_text("10.0.0.1:21118");
    // Out of order, one repeated.
    EXPECT_TRUE(reassembler.add_fragment(datagrams[2], from));
    EXPECT_TRUE(reassembler.add_fragment(datagrams[0], from));
    EXPECT_TRUE(reassembler.add_fragment(datagrams[0], from));
    EXPECT_TRUE(reassembler.add_fragment(datagrams[1], from));
    std::vector<base::auto_blob_t> whole;
    fiber::fiber_t* self = fiber::current();
    // Empties the queue until no message is left, keeping the reassembled ones. Exactly one must
    // turn up, although fragment 0 was added twice.
    for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
      if (auto* d = fiber::msg_cast<tqnet::fragment_data_t>(m)) whole.push_back(d->payload);
    ASSERT_EQ(whole.size(), 1u);
    discovery_announce_t opened;
    ASSERT_TRUE(seal.open(whole[0], opened));
    EXPECT_TRUE(opened.host == sent.host);
  });
}

}  // namespace
}  // namespace app
