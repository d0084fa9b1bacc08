// TLS records cut at any boundary: two TLS streams over an in-memory pipe
// whose capacity (from the input) splits the ciphertext wherever it falls,
// mid-header or mid-record. The server reads back exactly what the client
// wrote, whatever the split; a second run feeds the input itself to a
// server as the client's ciphertext in one piece, which may only fail.

#include <string>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fuzz/fuzz_check.h"
#include "net/pipe_stream_test_util.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"

namespace {

const tqnet::test::test_identity_t& identity(bool server) {
  static const tqnet::test::test_identity_t client =
      tqnet::test::make_self_signed_identity("client");
  static const tqnet::test::test_identity_t relay =
      tqnet::test::make_self_signed_identity("server");
  return server ? relay : client;
}

tqnet::tls_context_ref_t context(bool server) {
  tqnet::tls_context_ref_t ctx(new tqnet::tls_context_t);
  ctx->set_credentials(identity(server).key, identity(server).cert);
  ctx->set_accept_self_signed(true);
  return ctx;
}

constexpr std::uint32_t wait_ms = 5000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16 * 1024) return 0;
  const std::uint32_t capacity = 1 + data[0] % 64 * 7;
  const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    // Dropped streams would write their rest into pipes nobody reads for
    // up to their linger time: the run ends with the body.
    fiber::scheduler_quit_guard_t quit;
    tqnet::test::pipe_ref_t a;
    tqnet::test::pipe_ref_t b;
    tqnet::test::pipe_stream_t::make_pair(a, b, capacity);
    b->detach();
    std::string got;
    fiber::fiber_ref_t server = fiber::spawn_child(fiber::current_scheduler(), [&] {
      b->attach();
      tqnet::tls_stream_ref_t tls(new tqnet::tls_stream_t);
      tls->set_base_stream(b);
      tls->set_context(*context(true));
      if (!result_is_success(tls->start_handshake(true, base::deadline_t::starting_now(wait_ms))))
        return;
      got.resize(payload.size());
      if (!payload.empty() && !result_is_success(tls->read_all(
                                  got.data(), static_cast<std::uint32_t>(got.size()), wait_ms)))
        got = "failed";
      tls->write_all("k", 1, wait_ms);
    });
    tqnet::tls_stream_ref_t tls(new tqnet::tls_stream_t);
    tls->set_base_stream(a);
    tls->set_context(*context(false));
    FUZZ_CHECK(
        result_is_success(tls->start_handshake(false, base::deadline_t::starting_now(wait_ms))));
    FUZZ_CHECK(result_is_success(
        tls->write_all(payload.data(), static_cast<std::uint32_t>(payload.size()), wait_ms)));
    char ack = 0;
    FUZZ_CHECK(result_is_success(tls->read_all(&ack, 1, wait_ms)));
    server->join();
    FUZZ_CHECK(got == payload);

    // The input as a client's first flight: only a failure may come of it.
    tqnet::test::pipe_ref_t c;
    tqnet::test::pipe_ref_t d;
    tqnet::test::pipe_stream_t::make_pair(c, d, static_cast<std::uint32_t>(size) + 16);
    c->write_all(data, static_cast<std::uint32_t>(size), wait_ms);
    c->close_with_event();
    tqnet::tls_stream_ref_t victim(new tqnet::tls_stream_t);
    victim->set_base_stream(d);
    victim->set_context(*context(true));
    FUZZ_CHECK(
        !result_is_success(victim->start_handshake(true, base::deadline_t::starting_now(wait_ms))));
  });
  scheduler.run();
  return 0;
}
