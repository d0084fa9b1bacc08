// The TLS stream over in-memory pipes: handshakes under both verification
// rules, fingerprint and cipher text, bulk echo under back-pressure, order
// of early writes, closes during and after the handshake, the send buffer's
// high-water mark.

#include "net/tls_stream.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <functional>
#include <string>
#include <vector>

#include "base/crypto/digest.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/net_test_util.h"
#include "net/pipe_stream_test_util.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

using test::pipe_ref_t;
using test::pipe_stream_t;
using test::test_identity_t;

// Runs both ends of a TLS connection in one process: the client's lambda on the test fiber, the
// server's on a second fiber, with a pipe pair or a loopback TCP connection between them. The two
// sides coordinate through the bytes they exchange, so a test often ends with a one-byte
// acknowledgement or a closed pipe that tells the other side it may let its stream go. Expected
// fingerprints are computed from the certificates themselves, apart from the stream under test.
// The bulk write test at the end puts a plain OpenSSL reader in place of the second stream. The
// constant bounds the individual waits, in milliseconds.
constexpr std::uint32_t wait_ms = 10000;

// The helpers are static so that lambdas on either fiber can call them without a fixture object.
// The two identities live for the whole suite and the tests just read them; a test that needs a
// damaged or CA-signed certificate builds its own.
class tls_stream_test_t : public ::testing::Test {
 protected:
  // Lets the other side finish on its own (a join would ask it to quit).
  static void wait_for_end(const fiber::fiber_ref_t& other) {
    // The watch has to come before the wait, since it is what makes the other fiber's end arrive
    // here as a message. The join then meets a fiber that has already finished, unless wait_ms ran
    // out first.
    other->watch();
    test::receive_matching(
        [&](const fiber::msg_ref_t& m) {
          auto* done = fiber::msg_cast<fiber::quit_info_msg_t>(m);
          // Compared by fiber, so that the end of some other watched fiber is not taken for this
          // one.
          return done && done->fiber == other.get();
        },
        wait_ms);
    other->join();
  }

  static void SetUpTestSuite() {
    client_id_ = new test_identity_t(test::make_self_signed_identity("client"));
    server_id_ = new test_identity_t(test::make_self_signed_identity("server"));
  }
  static void TearDownTestSuite() {
    delete client_id_;
    delete server_id_;
  }

  // With self_signed true a self-signed peer is accepted. With false the chain has to verify, so a
  // test either adds a trusted certificate to the context or expects the handshake to fail.
  static tls_context_ref_t context(const test_identity_t& id, bool self_signed) {
    return test::make_tls_context(id, self_signed);
  }

  // A TLS stream over `base` (owned by the calling fiber), handshake run.
  static tls_stream_ref_t open(const stream_ref_t& base, const tls_context_t& ctx, bool server,
                               result_t* result) {
    // The stream is returned even when the handshake failed, so that a test can still look at its
    // state. Success is told by *result, not by the reference.
    return test::open_tls(base, ctx, server, wait_ms, *result);
  }

  // Runs `client` on the test fiber and `server` on a second fiber, each
  // with its end of a pipe of `capacity` bytes per direction.
  static void run_pair(std::uint32_t capacity, const std::function<void(pipe_ref_t&)>& client,
                       const std::function<void(pipe_ref_t&)>& server) {
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      pipe_ref_t a;
      pipe_ref_t b;
      pipe_stream_t::make_pair(a, b, capacity);
      // Both ends are made on this fiber, and a TLS stream's owner must own its base too. The
      // server's end is therefore released here and attached on the fiber that will use it.
      b->detach();
      // The lambda holds b and server by reference. That works because wait_for_end() below keeps
      // this frame alive until the fiber is done.
      fiber::fiber_ref_t other = fiber::spawn_child(&scheduler, [&] {
        b->attach();
        server(b);
      });
      // An ASSERT that fails inside the client returns from the client's lambda alone. The wait
      // for the server still follows, and the server then ends through its own time-outs.
      client(a);
      wait_for_end(other);
    });
  }

  // One end of a pipe pair with self-signed identities, handshake run;
  // empty when it failed.
  static tls_stream_ref_t open_end(pipe_ref_t& pipe, bool server) {
    result_t result;
    tls_stream_ref_t tls =
        open(pipe, *context(server ? *server_id_ : *client_id_, true), server, &result);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The caller has to test the returned reference itself.
    EXPECT_TRUE(result_is_success(result)) << result_to_string(result).c_str();
    return result_is_success(result) ? tls : tls_stream_ref_t();
  }

  // The server side of a write test: reads `expected` whole, then answers
  // one byte.
  static void read_then_acknowledge(pipe_ref_t& pipe, const std::string& expected) {
    // read_all() wants exactly expected.size() bytes, so a lost byte shows up as a failed read and
    // a wrong order as a mismatch. The answer is sent last, which lets the client hold its stream
    // open until everything has been decrypted here.
    const tls_stream_ref_t tls = open_end(pipe, true);
    ASSERT_TRUE(tls);
    std::string text(expected.size(), '\0');
    ASSERT_TRUE(result_is_success(tls->read_all(text.data(), text.size(), wait_ms)));
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(result_is_success(tls->write_all("k", 1, wait_ms)));
  }

  // The same over a TCP connection on loopback.
  static void run_tcp_pair(const std::function<void(stream_ref_t)>& client,
                           const std::function<void(stream_ref_t)>& server) {
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      test::tcp_pair_t tcp;
      // Leaves the fiber's lambda before a second fiber exists, so there is nothing to wait for on
      // this path.
      ASSERT_TRUE(tcp.ok);
      // The same handover as in run_pair: released here, attached on the server's fiber.
      tcp.server->detach();
      fiber::fiber_ref_t other = fiber::spawn_child(&scheduler, [&] {
        tcp.server->attach();
        server(tcp.server);
      });
      client(tcp.client);
      wait_for_end(other);
    });
  }

  static test_identity_t* client_id_;
  static test_identity_t* server_id_;
};

test_identity_t* tls_stream_test_t::client_id_ = nullptr;
test_identity_t* tls_stream_test_t::server_id_ = nullptr;

// Given a null pointer, i2d_X509 allocates the output buffer itself and leaves it to the caller,
// hence the OPENSSL_free once the digest has been taken.
base::auto_blob_t der_sha1(const base::certificate_t& cert) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert.x509(), &der);
  base::auto_blob_t digest = base::sha1(der, static_cast<std::uint32_t>(size));
  OPENSSL_free(der);
  return digest;
}

TEST_F(tls_stream_test_t, self_signed_handshake_fingerprint_and_cipher) {
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        // A stream with neither base nor context must answer both queries with empty values. It
        // still has to be created on a fiber, because the constructor spawns the actor there.
        tls_stream_ref_t probe(new tls_stream_t);
        EXPECT_STREQ(probe->cipher_description().c_str(), "");
        EXPECT_EQ(probe->peer_fingerprint().size(), 0u);
        probe.reset();

        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*client_id_, true), false, &result);
        ASSERT_TRUE(result_is_success(result)) << result_to_string(result).c_str();
        EXPECT_EQ(tls->state(), tls_stream_t::state_open);
        // The fingerprint is the peer's, so the client compares with the server's certificate, and
        // the server below with the client's.
        EXPECT_EQ(tls->peer_fingerprint(), der_sha1(*server_id_->cert));
        const std::string cipher = tls->cipher_description().c_str();
        EXPECT_FALSE(cipher.empty());
        // SSL_CIPHER_description pads its columns with runs of spaces and ends in a newline. These
        // checks hold the stream to one line with single spaces.
        EXPECT_EQ(cipher.find('\n'), std::string::npos);
        EXPECT_EQ(cipher.find("  "), std::string::npos);
        EXPECT_NE(cipher.find("TLSv1.2"), std::string::npos);
        // Index 0 is the stream itself. Index 1 and socket() depend on what lies beneath, and a
        // pipe offers neither a TLS layer nor a TCP socket.
        EXPECT_EQ(tls->tls_layer(0), tls.get());
        EXPECT_EQ(tls->tls_layer(1), nullptr);
        EXPECT_EQ(tls->socket(), nullptr);
        // Nothing decrypted yet: success with 0 bytes.
        char byte = 0;
        // Starts at 7 so that the 0 expected below must have been stored by read().
        std::uint32_t got = 7;
        EXPECT_TRUE(result_is_success(tls->read(&byte, 1, got)));
        EXPECT_EQ(got, 0u);
        EXPECT_TRUE(result_is_success(tls->read_all(&byte, 1, wait_ms)));
        EXPECT_EQ(byte, 'x');
        pipe->close();  // the server's read ends now, not at its time-out
      },
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*server_id_, true), true, &result);
        ASSERT_TRUE(result_is_success(result)) << result_to_string(result).c_str();
        EXPECT_EQ(tls->peer_fingerprint(), der_sha1(*client_id_->cert));
        EXPECT_TRUE(result_is_success(tls->write_all("x", 1, wait_ms)));
        char byte;
        // Held open until the client has read; then the client's side goes.
        EXPECT_FALSE(result_is_success(tls->read_all(&byte, 1, wait_ms)));
      });
}

TEST_F(tls_stream_test_t, strict_rule_refuses_self_signed_peer) {
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*client_id_, false), false, &result);
        EXPECT_EQ(result.category, result_category_tls) << result_to_string(result).c_str();
        EXPECT_EQ(tls->state(), tls_stream_t::state_failed);
        // Set to 1 beforehand, so that the 0 below shows the refused write stored its count as
        // well as returning an error.
        std::uint32_t written = 1;
        EXPECT_EQ(tls->write("a", 1, written).code, std::uint32_t{result_invalid_state});
        EXPECT_EQ(written, 0u);
        // Ends the server's handshake promptly if nothing the client sent has done so already.
        pipe->close();
      },
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*server_id_, true), true, &result);
        // Just the failure is checked, since the server may learn of the refusal from an alert or
        // from the closed pipe.
        EXPECT_FALSE(result_is_success(result));
      });
}

// A chain whose signature does not verify fails with the verification
// error that ended the handshake, not with the first error OpenSSL queued
// on the way (for RSA, the signature's padding).
TEST_F(tls_stream_test_t, a_bad_certificate_signature_reports_the_verification_failure) {
  test_identity_t ca;
  ca.key = test::make_test_rsa_key();
  test::cert_spec_t ca_spec;
  ca_spec.common_name = "ca";
  ca_spec.is_ca = true;
  ca.cert = test::make_test_cert(ca.key, ca_spec);
  test::cert_spec_t leaf_spec;
  leaf_spec.common_name = "leaf";
  leaf_spec.serial = 2;
  test_identity_t leaf;
  leaf.key = test::make_test_rsa_key();
  // Signed with the CA's key and naming the CA as issuer, so the chain can be built and the
  // signature is the one thing wrong with it after the change below.
  leaf.cert = test::make_test_cert(leaf.key, leaf_spec, ca.key.get(), ca.cert.get());
  const ASN1_BIT_STRING* signature = nullptr;
  // The pointer leads into the certificate's own signature, not to a copy, so the write below
  // changes leaf.cert in place.
  X509_get0_signature(&signature, nullptr, leaf.cert->x509());
  ASSERT_NE(signature, nullptr);
  // XOR with a nonzero value is certain to change the byte. The length stays the same, so the
  // certificate still parses, and the leaf's key is untouched.
  const_cast<unsigned char*>(ASN1_STRING_get0_data(signature))[10] ^= 0x5a;
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        tls_context_ref_t strict = context(*client_id_, false);
        // Without the CA in the trusted set, verification would fail for want of a known issuer,
        // and the damaged signature would not be what is tested.
        strict->add_trusted_certificate(ca.cert);
        result_t result;
        tls_stream_ref_t tls = open(pipe, *strict, false, &result);
        // The function field is packed as 0, so the expected code is made of the library and the
        // reason alone.
        EXPECT_EQ(result, result_t::from_category_code(
                              result_category_tls,
                              ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED)))
            << result_to_string(result).c_str();
        pipe->close();
      },
      [&](pipe_ref_t& pipe) {
        result_t result;
        // This side accepts a self-signed peer, so its failure comes from the client's refusal and
        // not from a check of its own.
        tls_stream_ref_t tls = open(pipe, *context(leaf, true), true, &result);
        EXPECT_FALSE(result_is_success(result));
      });
}

// The expected host is checked against the certificate's names, a name by
// DNS entry and an address text by IP entry; a miss fails the handshake.
TEST_F(tls_stream_test_t, expected_host_is_checked_by_name_and_by_address) {
  const test_identity_t ca = test::make_ca_identity("ca");
  test::cert_spec_t spec;
  // The common name equals none of the hosts tried below, so a match must come from the
  // alternative names.
  spec.common_name = "relay";
  // The text after the first colon is the value: "IP:::1" is the prefix "IP:" followed by the
  // address ::1.
  spec.alt_names = {"DNS:relay.test", "IP:127.0.0.1", "IP:::1"};
  spec.serial = 3;
  const test_identity_t server = test::make_signed_identity(ca, spec);
  struct case_t {
    const char* host;
    bool accepted;
  };
  // DNS name, IPv4 and IPv6 address each get one host that matches and one that does not, so
  // neither accepting everything nor refusing everything would pass.
  const case_t cases[] = {
      {"relay.test", true}, {"other.test", false}, {"127.0.0.1", true},
      {"127.0.0.2", false}, {"::1", true},         {"::2", false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.host);
    run_pair(
        1 << 16,
        [&](pipe_ref_t& pipe) {
          tls_context_ref_t strict = context(*client_id_, false);
          strict->add_trusted_certificate(ca.cert);
          // Built by hand because open() has no place for the expected host, which must be set
          // before start_handshake().
          tls_stream_ref_t tls(new tls_stream_t);
          tls->set_base_stream(pipe);
          tls->set_context(*strict);
          tls->set_expected_host(c.host);
          const result_t result =
              tls->start_handshake(false, base::deadline_t::starting_now(wait_ms));
          EXPECT_EQ(result_is_success(result), c.accepted) << result_to_string(result).c_str();
          if (c.accepted) {
            EXPECT_TRUE(result_is_success(tls->write_all("k", 1, wait_ms)));
          } else {
            // A wrong name gives the same code as a broken chain: the host check is part of
            // certificate verification. The pinned fingerprint, tested next, has a code of its
            // own.
            EXPECT_EQ(result, result_t::from_category_code(
                                  result_category_tls,
                                  ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED)));
            pipe->close();
          }
        },
        [&](pipe_ref_t& pipe) {
          result_t result;
          tls_stream_ref_t tls = open(pipe, *context(server, true), true, &result);
          // For a refused host the client has closed the pipe and no byte will follow, so reading
          // would just add a failure.
          if (!c.accepted) return;
          char byte;
          EXPECT_TRUE(result_is_success(tls->read_all(&byte, 1, wait_ms)));
        });
  }
}

TEST_F(tls_stream_test_t, pinned_fingerprint_fails_closed) {
  // Both cases accept self-signed certificates, so the pin alone decides between them.
  for (const bool right : {true, false}) {
    run_pair(
        1 << 16,
        [&](pipe_ref_t& pipe) {
          tls_stream_ref_t tls(new tls_stream_t);
          tls->set_base_stream(pipe);
          tls->set_context(*context(*client_id_, true));
          // The wrong pin is the digest of a real certificate, the client's own. It has the proper
          // length, and the handshake must fail because the value differs, not because it is
          // malformed.
          tls->set_expected_fingerprint(right ? der_sha1(*server_id_->cert)
                                              : der_sha1(*client_id_->cert));
          const result_t result =
              tls->start_handshake(false, base::deadline_t::starting_now(wait_ms));
          if (right) {
            EXPECT_TRUE(result_is_success(result));
            EXPECT_TRUE(result_is_success(tls->write_all("k", 1, wait_ms)));
          } else {
            // Here the code is the bare X509_V_ERR value, not one packed with ERR_PACK as in the
            // chain and host failures.
            EXPECT_EQ(result,
                      result_t::from_category_code(result_category_tls, X509_V_ERR_CERT_REJECTED));
            std::uint32_t written = 1;
            // The refusal must last: after the failed handshake the stream takes no data.
            EXPECT_FALSE(result_is_success(tls->write("x", 1, written)));
            pipe->close();
          }
        },
        [&](pipe_ref_t& pipe) {
          result_t result;
          tls_stream_ref_t tls = open(pipe, *context(*server_id_, true), true, &result);
          if (!right) return;
          char byte;
          EXPECT_TRUE(result_is_success(tls->read_all(&byte, 1, wait_ms)));
        });
  }
}

TEST_F(tls_stream_test_t, close_during_handshake_gives_closed) {
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*client_id_, true), false, &result);
        // A hang-up is reported as closed and not as a TLS error, so a caller can tell a vanished
        // peer from a rejected one.
        EXPECT_EQ(result, result_t::from_result_code(result_closed))
            << result_to_string(result).c_str();
      },
      [&](pipe_ref_t& pipe) {
        // Take the client hello, then hang up without answering.
        char hello[5];
        // Reading part of the hello first makes sure the client is already in its handshake when
        // the pipe closes.
        EXPECT_TRUE(result_is_success(pipe->read_all(hello, sizeof hello, wait_ms)));
        pipe->close();
      });
}

// Both ends stream 8 MiB at each other; each side echoes what it gets and
// checks what comes back.
constexpr std::uint32_t echo_total = 8u << 20;

// The product alone repeats every 256 bytes, so i >> 12 adds one more for each 4096 bytes:
// pattern(0) is 0, pattern(256) is 0 again, but pattern(4096) is 1 and pattern(65536) is 16.
// Neighbouring 64 KiB blocks therefore differ, and a lost, repeated or swapped piece shows up in
// the comparison. The whole sequence repeats after 1 MiB.
char pattern(std::uint32_t i) { return static_cast<char>((i * 131u + (i >> 12)) & 0xFF); }

// Works in lockstep: a block is written whole and read back whole before the next one, 128 rounds
// of 64 KiB. The block size has to divide echo_total, or the loop would overshoot and the byte
// counts below would not match.
void echo_client(const stream_ref_t& base, const tls_context_t& ctx) {
  tls_stream_ref_t tls(new tls_stream_t);
  tls->set_base_stream(base);
  tls->set_context(ctx);
  ASSERT_TRUE(
      result_is_success(tls->start_handshake(false, base::deadline_t::starting_now(wait_ms))));
  std::vector<char> block(64 * 1024);
  std::vector<char> back(block.size());
  for (std::uint32_t sent = 0; sent < echo_total; sent += block.size()) {
    for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = pattern(sent + i);
    ASSERT_TRUE(result_is_success(tls->write_all(block.data(), block.size(), wait_ms)));
    ASSERT_TRUE(result_is_success(tls->read_all(back.data(), back.size(), wait_ms)));
    ASSERT_EQ(block, back) << "at " << sent;
  }
  // The counters are in plaintext bytes. Record headers and handshake traffic do not count, which
  // is why the totals can be compared exactly.
  EXPECT_EQ(tls->bytes_sent(), echo_total);
  EXPECT_EQ(tls->bytes_received(), echo_total);
  // Releases the server, which holds its stream open for this byte after its last echo.
  EXPECT_TRUE(result_is_success(tls->write_all("!", 1, wait_ms)));
}

// Echoes in 16 KiB blocks, a quarter of the client's, so the four echoes of one client block go
// out while later parts of it may still be arriving. The smaller size also divides echo_total,
// giving 512 rounds.
void echo_server(const stream_ref_t& base, const tls_context_t& ctx) {
  tls_stream_ref_t tls(new tls_stream_t);
  tls->set_base_stream(base);
  tls->set_context(ctx);
  ASSERT_TRUE(
      result_is_success(tls->start_handshake(true, base::deadline_t::starting_now(wait_ms))));
  std::vector<char> block(16 * 1024);
  for (std::uint32_t echoed = 0; echoed < echo_total; echoed += block.size()) {
    ASSERT_TRUE(result_is_success(tls->read_all(block.data(), block.size(), wait_ms)));
    ASSERT_TRUE(result_is_success(tls->write_all(block.data(), block.size(), wait_ms)));
  }
  // A stream dropped at once would lose what it has not sent yet.
  char ack;
  EXPECT_TRUE(result_is_success(tls->read_all(&ack, 1, wait_ms)));
}

TEST_F(tls_stream_test_t, bulk_echo_both_ways_over_pipes) {
  // The pipe takes 16 KiB per direction. A 64 KiB block cannot fit in it, nor can a full TLS
  // record of 16384 plaintext bytes plus its header and tag, so ciphertext has to pass in pieces
  // and wait for room.
  run_pair(
      1 << 14, [&](pipe_ref_t& pipe) { echo_client(pipe, *context(*client_id_, true)); },
      [&](pipe_ref_t& pipe) { echo_server(pipe, *context(*server_id_, true)); });
}

TEST_F(tls_stream_test_t, handshake_and_bulk_echo_over_loopback_tcp) {
  run_tcp_pair([&](stream_ref_t tcp) { echo_client(tcp, *context(*client_id_, true)); },
               [&](stream_ref_t tcp) { echo_server(tcp, *context(*server_id_, true)); });
}

TEST_F(tls_stream_test_t, tcp_close_during_handshake_gives_closed) {
  run_tcp_pair(
      [&](stream_ref_t tcp) {
        result_t result;
        tls_stream_ref_t tls = open(tcp, *context(*client_id_, true), false, &result);
        EXPECT_EQ(result, result_t::from_result_code(result_closed))
            << result_to_string(result).c_str();
        // The socket under the chain can still be reached through a stream whose handshake failed.
        EXPECT_NE(tls->socket(), nullptr);
      },
      [&](stream_ref_t tcp) {
        char hello[5];
        EXPECT_TRUE(result_is_success(tcp->read_all(hello, sizeof hello, wait_ms)));
        static_cast<tcp_socket_t*>(tcp.get())->close();
      });
}

// A buffer handed over whole (nothing waiting) and one copied behind
// waiting bytes both keep their place among plain writes.
TEST_F(tls_stream_test_t, early_writes_keep_order) {
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*client_id_, true), false, &result);
        ASSERT_TRUE(result_is_success(result));
        std::uint32_t written = 0;
        // All before the actor gets to run.
        base::byte_buffer_t taken;
        taken.append("fir", 3);
        // Nothing waits for encryption yet, so this takes the path that hands over the buffer's
        // array.
        EXPECT_TRUE(result_is_success(tls->write_buffer(taken, written)));
        EXPECT_EQ(written, 3u);
        EXPECT_TRUE(taken.empty());
        EXPECT_TRUE(result_is_success(tls->write("st,", 3, written)));
        base::byte_buffer_t copied;
        copied.append("xxsecond", 8);
        // Leaves 6 of the 8 bytes. The stream must honour the buffer's read position: an "x" on
        // the wire would break the server's comparison, and written must be 6.
        copied.consume(2);
        EXPECT_TRUE(result_is_success(tls->write_buffer(copied, written)));
        EXPECT_EQ(written, 6u);
        EXPECT_TRUE(copied.empty());
        // 3 + 3 + 6 bytes, the length of "first,second". They count as sent as soon as they are
        // accepted, before the peer has read them.
        EXPECT_EQ(tls->bytes_sent(), 12u);
        char ack;
        EXPECT_TRUE(result_is_success(tls->read_all(&ack, 1, wait_ms)));
      },
      [&](pipe_ref_t& pipe) { read_then_acknowledge(pipe, "first,second"); });
}

// An idle actor is spared work the caller can do or that waits for the
// base anyway: a read that finds nothing while the base is dry leaves it
// alone, and a write is encrypted and on the base before the caller gives
// up the thread, while a write right behind it goes out with the actor.
TEST_F(tls_stream_test_t, an_idle_actor_is_spared_dry_reads_and_a_first_write) {
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        const tls_stream_ref_t tls = open_end(pipe, false);
        ASSERT_TRUE(tls);
        // Lets the actor finish what the handshake left behind. Otherwise the message check below
        // could see that work instead of the effect of the read.
        fiber::sleep(20);
        char text[4];
        std::uint32_t got = 1;
        ASSERT_TRUE(result_is_success(tls->read(text, sizeof text, got)));
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(tls->actor_has_messages_for_test());

        const std::uint64_t before = pipe->bytes_sent();
        std::uint32_t written = 0;
        ASSERT_TRUE(result_is_success(tls->write("one,", 4, written)));
        const std::uint64_t after_first = pipe->bytes_sent();
        // The 4 bytes of text gain a record header and a tag, so growth beyond 4 shows that a
        // whole encrypted record reached the pipe inside write().
        EXPECT_GT(after_first, before + 4) << "the record waited for the actor";
        ASSERT_TRUE(result_is_success(tls->write("two", 3, written)));
        // No other fiber gets the thread between the two writes, so an unchanged count means that
        // the second one was left to the actor.
        EXPECT_EQ(pipe->bytes_sent(), after_first) << "a second record without a turn between";

        // The dry read's bytes come once the base reports them.
        ASSERT_TRUE(result_is_success(tls->read_all(text, sizeof text, wait_ms)));
        EXPECT_EQ(std::string(text, sizeof text), "ping");
      },
      [&](pipe_ref_t& pipe) {
        const tls_stream_ref_t tls = open_end(pipe, true);
        ASSERT_TRUE(tls);
        // 7 bytes span both writes, "one," and "two", so this also checks that the direct path and
        // the actor's path keep their order.
        char text[7];
        ASSERT_TRUE(result_is_success(tls->read_all(text, sizeof text, wait_ms)));
        EXPECT_EQ(std::string(text, sizeof text), "one,two");
        EXPECT_TRUE(result_is_success(tls->write_all("ping", 4, wait_ms)));
        // Keeps this end alive for a moment while the client picks up the answer.
        fiber::sleep(20);
      });
}

TEST_F(tls_stream_test_t, peer_close_after_data_delivers_data_then_close) {
  run_pair(
      1 << 16,
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*client_id_, true), false, &result);
        ASSERT_TRUE(result_is_success(result));
        char text[4];
        ASSERT_TRUE(result_is_success(tls->read_all(text, sizeof text, wait_ms)));
        EXPECT_EQ(std::string(text, 4), "last");
        // Asks for one byte more than was sent. The close must come after the data: the first read
        // succeeds in full and this one reports it.
        const result_t end = tls->read_all(text, 1, wait_ms);
        EXPECT_TRUE(end == result_t::from_result_code(result_closed))
            << result_to_string(end).c_str();
      },
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*server_id_, true), true, &result);
        ASSERT_TRUE(result_is_success(result));
        // The session ends cleanly: a close_notify, then the pipe closes.
        EXPECT_TRUE(result_is_success(tls->write_all("last", 4, wait_ms)));
        // Gives the record time to cross before the pipe is closed under the stream.
        fiber::sleep(20);
        pipe->close_with_event();
      });
}

TEST_F(tls_stream_test_t, send_buffer_high_water_holds_writable_back) {
  run_pair(
      1 << 14,
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*client_id_, true), false, &result);
        ASSERT_TRUE(result_is_success(result));
        // 1048576 + 4096 = 1052672 bytes. write() still accepts them in one call, because the mark
        // holds back the writable event and not the write itself.
        std::vector<char> block(tls_stream_t::send_high_water + 4096, 'z');
        std::uint32_t written = 0;
        ASSERT_TRUE(result_is_success(tls->write(block.data(), block.size(), written)));
        EXPECT_EQ(written, block.size());
        tls->want_writable();
        // The 100 ms end well inside the server's 300 ms pause, so the server has not yet begun to
        // drain the data when this wait gives up.
        fiber::msg_ref_t early = test::receive_matching(
            [&](const fiber::msg_ref_t& m) {
              return stream_event<stream_t::writable_msg_t>(tls.get(), m) != nullptr;
            },
            100);
        EXPECT_FALSE(early) << "writable while over the high-water mark";
        // Let the server drain; writable comes once the buffer is below it.
        char go = 'g';
        // Queued behind the block although the stream is not reporting writable. The server checks
        // that it arrives as the very last byte.
        ASSERT_TRUE(result_is_success(tls->write_all(&go, 1, wait_ms)));
        // No second want_writable() is made: the request from before the first wait must still be
        // answered once the buffer has drained.
        fiber::msg_ref_t later = test::receive_matching(
            [&](const fiber::msg_ref_t& m) {
              return stream_event<stream_t::writable_msg_t>(tls.get(), m) != nullptr;
            },
            wait_ms);
        EXPECT_TRUE(later);
        char done;
        EXPECT_TRUE(result_is_success(tls->read_all(&done, 1, wait_ms)));
      },
      [&](pipe_ref_t& pipe) {
        result_t result;
        tls_stream_ref_t tls = open(pipe, *context(*server_id_, true), true, &result);
        ASSERT_TRUE(result_is_success(result));
        // Hold back for a while, then read everything.
        fiber::sleep(300);
        // The block plus the trailing "g", 1052673 bytes in all.
        std::vector<char> all(tls_stream_t::send_high_water + 4096 + 1);
        ASSERT_TRUE(result_is_success(tls->read_all(all.data(), all.size(), wait_ms)));
        EXPECT_EQ(all.back(), 'g');
        EXPECT_TRUE(result_is_success(tls->write_all("d", 1, wait_ms)));
      });
}

// A plain OpenSSL client reads a bulk write to its end, whether the
// sender closes the session or just drops the stream right after writing:
// every byte arrives, then close_notify.
TEST_F(tls_stream_test_t, bulk_write_then_close_or_drop_arrives_whole_with_close_notify) {
  // Well above both the high-water mark and the 164864 bytes (0x28400) of the BIO pair, so the
  // data must go through the pair in many rounds.
  constexpr std::uint32_t bulk = 3000000;
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "closed");
    test::run_on_fiber([&](fiber::scheduler_t&) {
      tcp_socket_ref_t listener(new tcp_socket_t);
      base::ip_address_t loopback;
      loopback.parse("127.0.0.1");
      // Port 0 lets the system pick a free port, which has to be read back before the reader can
      // be told where to connect.
      ASSERT_TRUE(result_is_success(listener->listen_address(loopback, 0)));
      base::ip_address_t local;
      std::uint16_t port = 0;
      listener->local_address(local, port);
      test::plain_tls_reader_t reader(port, *client_id_);
      ASSERT_TRUE(test::receive_matching([&](const fiber::msg_ref_t& m) {
        return stream_event<tcp_socket_t::accept_msg_t>(listener.get(), m) != nullptr;
      }));
      tcp_socket_ref_t tcp(new tcp_socket_t);
      ASSERT_TRUE(result_is_success(tcp->accept(*listener)));
      result_t result;
      tls_stream_ref_t tls = open(tcp, *context(*server_id_, true), true, &result);
      ASSERT_TRUE(result_is_success(result)) << result_to_string(result).c_str();
      std::vector<char> block(bulk, 'b');
      std::uint32_t written = 0;
      ASSERT_TRUE(result_is_success(tls->write(block.data(), bulk, written)));
      if (drop) {
        // Both references go, so whatever sends the rest must keep the socket alive by itself. The
        // reader must still see every byte and the close_notify.
        tls.reset();
        tcp.reset();
      } else {
        tls->want_all_sent();
        EXPECT_TRUE(test::receive_matching(
            [&](const fiber::msg_ref_t& m) {
              return stream_event<tls_stream_t::all_sent_msg_t>(tls.get(), m) != nullptr;
            },
            wait_ms));
        // Everything has already left for the base here, so what remains is the close_notify and
        // closing the socket.
        EXPECT_TRUE(result_is_success(tls->close(base::deadline_t::starting_now(wait_ms))));
        EXPECT_EQ(tls->state(), tls_stream_t::state_closed);
        std::uint32_t late = 0;
        EXPECT_FALSE(result_is_success(tls->write("x", 1, late)));
      }
      // Sleeping gives up the thread, which the fiber sending a dropped stream's rest needs in
      // order to run. 1500 turns of 10 ms allow about 15 s, more than the 5 s of linger_ms.
      for (int i = 0; i < 1500 && !reader.done(); ++i) fiber::sleep(10);
      ASSERT_TRUE(reader.done());
      reader.join();
      EXPECT_TRUE(reader.handshake_ok);
      EXPECT_EQ(reader.received, bulk);
      // The byte count alone could not tell a session ended by close_notify from a connection that
      // just stopped after the last byte.
      EXPECT_TRUE(reader.clean_end) << "SSL error " << reader.last_error;
    });
  }
}

}  // namespace
}  // namespace tqnet
