/*
 * Gives streams their default operations and builds blocking-style calls on top of the
 * non-blocking read and write that a concrete stream supplies. A stream posts its events to itself
 * as messages, and the waits here suspend the fiber until one that fits arrives, the stream ends
 * or the timer runs out. write_all() and read_all() repeat a transfer and a wait until everything
 * is moved. The buffer overloads make a single attempt and do not wait.
 */
#include "net/stream.h"

#include "fiber/fiber.h"

namespace tqnet {

stream_t::stream_t() : fiber_bound_t(true), stream_logger_("stream") {}

stream_t::~stream_t() = default;

// Several callers below have a return type and nothing after this call, so it must not return.
void stream_t::missing_slot(const char* operation) {
  stream_logger_.explode("stream operation %s has no implementation", operation);
}

// Unlike the slots that explode, this one fails with a result the caller can handle.
result_t stream_t::reconnect(base::deadline_t) {
  return result_t::from_result_code(result_not_implemented);
}
result_t stream_t::write(const void*, std::uint32_t, std::uint32_t&) { missing_slot("write"); }
result_t stream_t::read(void*, std::uint32_t, std::uint32_t&) { missing_slot("read"); }
void stream_t::want_writable() { missing_slot("want_writable"); }
void stream_t::want_readable() { missing_slot("want_readable"); }
bool stream_t::writable_now() { return false; }
std::uint64_t stream_t::bytes_sent() { missing_slot("bytes_sent"); }
std::uint64_t stream_t::bytes_received() { missing_slot("bytes_received"); }
tcp_socket_t* stream_t::socket() { return nullptr; }
tls_stream_t* stream_t::tls_layer(std::uint32_t) { return nullptr; }

void stream_t::post_writable() { post(fiber::msg_ref_t(new writable_msg_t(this))); }
void stream_t::post_readable() { post(fiber::msg_ref_t(new readable_msg_t(this))); }
void stream_t::post_close() { post(fiber::msg_ref_t(new close_msg_t(this))); }
void stream_t::post_error(const result_t& result) {
  post(fiber::msg_ref_t(new error_msg_t(this, result)));
}

// The outcome counts only when the wait ended by a message; a timeout or a quit replaces it.
result_t wait_result(fiber::wait_end_t end, const result_t& outcome) {
  switch (end) {
    case fiber::wait_end_t::done:
      return outcome;
    case fiber::wait_end_t::timeout:
      return result_t::from_result_code(result_timeout);
    case fiber::wait_end_t::quit:
      break;
  }
  return result_t::from_result_code(result_quit);
}

// Shared by the waits: a close or an error from this source ends the wait and sets the outcome.
// Other messages are set aside and leave the outcome as it was.
fiber::step_t end_of_stream_step(const fiber_bound_t* source, const fiber::msg_ref_t& msg,
                                 result_t& outcome) {
  if (event_from<stream_t::close_msg_t>(source, msg)) {
    outcome = result_t::from_result_code(result_closed);
    return fiber::step_t::done;
  }
  if (auto* error = event_from<stream_t::error_msg_t>(source, msg)) {
    outcome = error->result;
    return fiber::step_t::done;
  }
  return fiber::step_t::set_aside;
}

// The timer is the caller's, so several waits in a row can share one time limit.
result_t stream_t::wait_event(fiber::timer_t& timer, bool for_writable, bool for_readable) {
  // Success is preset because a wanted event ends the wait without touching the outcome.
  result_t outcome = result_t::from_result_code(result_success);
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (for_writable && stream_event<writable_msg_t>(this, msg)) return fiber::step_t::done;
        if (for_readable && stream_event<readable_msg_t>(this, msg)) return fiber::step_t::done;
        return end_of_stream_step(this, msg, outcome);
      },
      &timer);
  return wait_result(end, outcome);
}

result_t stream_t::wait_for_event(std::uint32_t type_id, base::deadline_t deadline) {
  fiber::timer_t timer;
  deadline.start_timer(timer);
  result_t outcome = result_t::from_result_code(result_success);
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        // The type alone is not enough: another stream on the same fiber may post the same kind of
        // event.
        if (msg->is_a(type_id) && is_own_event(msg.get())) return fiber::step_t::done;
        return end_of_stream_step(this, msg, outcome);
      },
      &timer);
  return wait_result(end, outcome);
}

// Returns when all n bytes are accepted, or with the first failure, without saying how many went
// out before it. The data must stay valid across the waits. If write() takes 6 of 10 bytes, the
// next round offers the other 4.
result_t stream_t::write_all(const void* data, std::uint32_t n, std::uint32_t timeout_ms) {
  assert_on_owner();
  fiber::timer_t timer;
  // Started once, so the limit covers the whole transfer and not each wait. Zero leaves the timer
  // unstarted.
  if (timeout_ms != 0) timer.start(timeout_ms);
  auto* bytes = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    std::uint32_t written = 0;
    result_t result = write(bytes, n, written);
    if (!result_is_success(result)) return result;
    // Checked before the wait, so a write that is taken whole needs no event.
    if (written >= n) break;
    want_writable();
    result = wait_event(timer, true, false);
    if (!result_is_success(result)) return result;
    bytes += written;
    n -= written;
  }
  return result_t::from_result_code(result_success);
}

result_t stream_t::read_all(void* buffer, std::uint32_t n, std::uint32_t timeout_ms) {
  assert_on_owner();
  fiber::timer_t timer;
  if (timeout_ms != 0) timer.start(timeout_ms);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    std::uint32_t got = 0;
    // Success with fewer bytes than asked, even 0, means no more for now. The end of the stream
    // comes as a failed read or as a close or error event in the wait.
    result_t result = read(bytes, n, got);
    if (!result_is_success(result)) return result;
    if (got >= n) break;
    bytes += got;
    n -= got;
    want_readable();
    result = wait_event(timer, false, true);
    if (!result_is_success(result)) return result;
  }
  return result_t::from_result_code(result_success);
}

result_t stream_t::write_buffer(base::byte_buffer_t& buffer) {
  std::uint32_t written = 0;
  return write_buffer(buffer, written);
}

result_t stream_t::write_buffer(base::byte_buffer_t& buffer, std::uint32_t& written) {
  written = 0;
  const std::uint32_t n = buffer.size();
  result_t result = write(n ? buffer.peek(n) : nullptr, n, written);
  // Only the accepted bytes leave the buffer; after a failure it keeps them all, and the rest of a
  // partial write stays for the next call.
  if (result_is_success(result) && written) buffer.consume(written);
  return result;
}

result_t stream_t::read_buffer(base::byte_buffer_t& buffer, std::uint32_t n) {
  std::uint32_t got = 0;
  return read_buffer(buffer, n, got);
}

result_t stream_t::read_buffer(base::byte_buffer_t& buffer, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  std::uint8_t* space = buffer.prepare(n);
  result_t result = read(space, n, got);
  // Commits on failure too, with 0, so that the prepared space is given back and the buffer gains
  // no unread bytes.
  buffer.commit(result_is_success(result) ? got : 0);
  return result;
}

}  // namespace tqnet
