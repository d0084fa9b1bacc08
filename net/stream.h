#pragma once
// The byte-stream interface shared by the TCP socket, the TLS stream and the
// proxy streams. Streams stack (TLS over a proxy stream over TCP), live on
// the owner fiber and report readiness by messages: one writable_msg_t per
// want_writable(), one readable_msg_t per want_readable(). The blocking
// operations wait in the owner fiber without blocking the scheduler thread.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "base/time/deadline.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/framing/fiber_bound.h"

namespace tqnet {

class tcp_socket_t;
class tls_stream_t;

class stream_t : public base::acquirable_t, public fiber_bound_t {
 public:
  // The events every stream uses; member 0 is the stream's binding.
  class writable_msg_t : public fiber::message_t<writable_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "writable_msg_t";
    using message_t::message_t;
  };
  class readable_msg_t : public fiber::message_t<readable_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "readable_msg_t";
    using message_t::message_t;
  };
  // Closed from the other side.
  class close_msg_t : public fiber::message_t<close_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "close_msg_t";
    using message_t::message_t;
  };
  class error_msg_t : public fiber::message_t<error_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "error_msg_t";
    error_msg_t(fiber_bound_t* from, const result_t& why) : message_t(from), result(why) {}
    FIBER_MSG_FIELDS(source, result)
    result_t result;
  };

  stream_t();
  ~stream_t() override;

  // result_not_implemented unless the stream can connect again.
  virtual result_t reconnect(base::deadline_t deadline);
  // Non-blocking; `written` / `read` may be short (0 when the stream would block).
  virtual result_t write(const void* data, std::uint32_t n, std::uint32_t& written);
  virtual result_t read(void* buffer, std::uint32_t n, std::uint32_t& read);
  // One-shot: one writable_msg_t / readable_msg_t answers each call.
  virtual void want_writable();
  virtual void want_readable();
  // A want_writable() now would be answered at once: the caller may count
  // the stream writable without waiting for that answer. False unless the
  // stream knows.
  virtual bool writable_now();
  virtual std::uint64_t bytes_sent();
  virtual std::uint64_t bytes_received();
  // The TCP socket under the chain; null here.
  virtual tcp_socket_t* socket();
  // Index 0: the outermost TLS stream of the chain, 1 the next, ...; null here.
  virtual tls_stream_t* tls_layer(std::uint32_t index);

  // Blocking forms, on the owner fiber. One time-out (0: none) for the
  // whole call. result_quit on a quit request, result_closed, result_timeout,
  // or the failure of a step.
  result_t write_all(const void* data, std::uint32_t n, std::uint32_t timeout_ms);
  // Succeeds only when exactly n bytes were read.
  result_t read_all(void* buffer, std::uint32_t n, std::uint32_t timeout_ms);
  // Waits for this stream's writable and/or readable event, an expiry of
  // `timer`, a close or an error of this stream. Every other message is set
  // aside and re-posted, in order, behind what is queued when the wait ends.
  result_t wait_event(fiber::timer_t& timer, bool for_writable, bool for_readable);

  // Waits until this stream posts an event of the class with `type_id`
  // (result_success); a close, an error of this stream, the deadline or a
  // quit end it too. Every other message is set aside and re-posted.
  result_t wait_for_event(std::uint32_t type_id, base::deadline_t deadline);

  // Writes the buffer's readable bytes once and consumes what was written.
  // A stream that keeps the bytes may take the buffer's array instead of
  // copying (the buffer is left empty either way once all was written).
  result_t write_buffer(base::byte_buffer_t& buffer);
  virtual result_t write_buffer(base::byte_buffer_t& buffer, std::uint32_t& written);
  // Reads once into n bytes reserved at the buffer's end and commits the count.
  result_t read_buffer(base::byte_buffer_t& buffer, std::uint32_t n);
  result_t read_buffer(base::byte_buffer_t& buffer, std::uint32_t n, std::uint32_t& read);

  // Helpers for implementations: post one of the shared events.
  void post_writable();
  void post_readable();
  void post_close();
  void post_error(const result_t& result);

 protected:
  [[noreturn]] void missing_slot(const char* operation);

  base::logger_t stream_logger_;
};

using stream_ref_t = base::auto_acquire_t<stream_t>;

// For the test of a wait (fiber::wait_for): a close or an error that
// `source` posted ends the wait with their result in `outcome`; anything
// else is set aside.
fiber::step_t end_of_stream_step(const fiber_bound_t* source, const fiber::msg_ref_t& msg,
                                 result_t& outcome);

// How a stream's wait ended: `outcome` when done, else result_timeout or
// result_quit.
result_t wait_result(fiber::wait_end_t end, const result_t& outcome);

// The event when it is a T posted by `stream`.
template <class T>
T* stream_event(const stream_t* stream, const fiber::msg_ref_t& msg) {
  return event_from<T>(static_cast<const fiber_bound_t*>(stream), msg);
}

}  // namespace tqnet
