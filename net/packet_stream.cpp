#include "net/packet_stream.h"

#include "base/wire/data_writer.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"

namespace tqnet {

packet_stream_t::packet_stream_t(std::uint32_t mode) : logger_("packet_stream"), mode_(mode) {
  cutter_.set_limit(size_limit);
  actor_ = fiber::spawn(scheduler(), [this] { run(); });
}

packet_stream_t::~packet_stream_t() {
  if (actor_ && actor_->state() != fiber::fiber_t::state_finished && fiber::current())
    actor_->join();
  actor_.reset();
  // Frames queued last still go out as far as the base takes them at once.
  if (base_ && !send_buffer_.empty()) base_->write_buffer(send_buffer_);
}

std::uint32_t packet_stream_t::write_limit(std::uint32_t mode) {
  switch (mode) {
    case framing_u8:
      return 255;
    case framing_u16:
      return 65535;
    case framing_u32:
      return size_limit;
    default:
      return 0;
  }
}

void packet_stream_t::set_base_stream(const stream_ref_t& base) {
  base->detach();
  base_ = base;
  base_attached_ = false;
  fiber::post(actor_.get(), fiber::msg_ref_t(new update_base_stream_msg_t));
}

void packet_stream_t::ask_readable() {
  if (!base_ || read_requested_ || read_failed_) return;
  read_requested_ = true;
  base_->want_readable();
}

void packet_stream_t::ask_writable() {
  if (!base_ || write_requested_) return;
  write_requested_ = true;
  base_->want_writable();
}

void packet_stream_t::start_reading(bool on) {
  read_on_ = on;
  if (on) ask_readable();
}

result_t packet_stream_t::write_packet(const void* bytes, std::uint32_t length) {
  return write_packet(nullptr, 0, bytes, length);
}

result_t packet_stream_t::write_packet(const void* head, std::uint32_t head_length,
                                       const void* bytes, std::uint32_t length) {
  const byte_piece_t pieces[2] = {{head, head_length}, {bytes, length}};
  return write_packet(pieces, 2);
}

result_t packet_stream_t::write_packet(const byte_piece_t* pieces, std::uint32_t count) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) total += pieces[i].length;
  if (total > write_limit(mode_)) return result_t::from_result_code(result_limit_exceeded);
  if (mode_ != framing_u8 && mode_ != framing_u16 && mode_ != framing_u32)
    return result_t::from_result_code(result_invalid_state);
  {
    base::prot::data_writer_be_t writer(send_buffer_);
    write_frame_prefix(writer, mode_, static_cast<std::uint32_t>(total));
  }
  for (std::uint32_t i = 0; i < count; ++i)
    if (pieces[i].length) send_buffer_.append(pieces[i].bytes, pieces[i].length);
  // A frame into an idle, writable stream goes to the base at once, as the
  // actor would on its next turn; frames behind it gather for one write.
  const bool now = writable_ && base_attached_ && !write_posted_ && !actor_->has_messages() &&
                   actor_->state() != fiber::fiber_t::state_finished;
  writable_ = false;
  if (now) {
    write_out();
  } else if (!write_posted_) {
    write_posted_ = true;
    fiber::post(actor_.get(), fiber::msg_ref_t(new write_send_buffer_msg_t));
  }
  return result_t::from_result_code(result_success);
}

void packet_stream_t::request_writable_notification() {
  if (writable_) {
    post_event(new stream_t::writable_msg_t(this));
    return;
  }
  notify_writable_ = true;
}

void packet_stream_t::tell_writable_if_asked() {
  if (!notify_writable_) return;
  notify_writable_ = false;
  post_event(new stream_t::writable_msg_t(this));
}

bool packet_stream_t::write_out() {
  if (!base_) return true;
  if (!send_buffer_.empty()) {
    const result_t result = base_->write_buffer(send_buffer_);
    if (!result_is_success(result)) {
      post_event(new stream_t::error_msg_t(this, result));
      return false;
    }
  }
  if (!send_buffer_.empty()) {
    writable_ = false;
    ask_writable();
  } else if (!writable_ && !write_requested_ && base_->writable_now()) {
    // The base's answer would come at once: the actor is spared its turn.
    writable_ = true;
    tell_writable_if_asked();
  } else if (!writable_) {
    ask_writable();
  }
  return true;
}

void packet_stream_t::read_frames() {
  if (!base_ || read_failed_) return;
  if (mode_ != framing_u8 && mode_ != framing_u16 && mode_ != framing_u32) {
    post_event(
        new stream_t::error_msg_t(this, result_t::from_result_code(result_invalid_argument)));
    return;
  }
  result_t failure = result_t::from_result_code(result_success);
  auto read = [&](void* into, std::uint32_t n) -> std::uint32_t {
    std::uint32_t got = 0;
    const result_t result = base_->read(into, n, got);
    if (!result_is_success(result)) {
      failure = result;
      return 0;
    }
    return got;
  };
  auto next_mode = [&]() -> std::uint8_t {
    return read_on_ || pending_reads_ > 0 ? static_cast<std::uint8_t>(mode_)
                                          : static_cast<std::uint8_t>(framing_none);
  };
  auto deliver = [&](base::auto_blob_t&& payload) {
    std::uint8_t unsolicited = 1;
    if (pending_reads_ > 0) {
      --pending_reads_;
      unsolicited = 0;
    }
    post_event(new packet_msg_t(this, std::move(payload), unsolicited));
  };
  const frame_cutter_t::status_t status = cutter_.cut(read, next_mode, deliver);
  if (!result_is_success(failure)) {
    read_failed_ = true;
    post_event(new stream_t::error_msg_t(this, failure));
    return;
  }
  switch (status) {
    case frame_cutter_t::status_waiting:
      ask_readable();
      break;
    case frame_cutter_t::status_too_long:
      // The prefix stays; reading stops until someone asks again.
      logger_.error("received frame longer than %u bytes", size_limit);
      post_event(
          new stream_t::error_msg_t(this, result_t::from_result_code(result_limit_exceeded)));
      break;
    case frame_cutter_t::status_bad_prefix:
      post_event(
          new stream_t::error_msg_t(this, result_t::from_result_code(result_protocol_error)));
      break;
    default:
      break;
  }
}

void packet_stream_t::run() {
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) return;
    stream_t* base = base_.get();
    if (fiber::msg_cast<update_base_stream_msg_t>(msg)) {
      if (!base) continue;
      base->attach();
      base_attached_ = true;
      read_requested_ = write_requested_ = false;
      ask_writable();
      if (read_on_) ask_readable();
    } else if (fiber::msg_cast<write_send_buffer_msg_t>(msg)) {
      write_posted_ = false;
      write_out();
    } else if (base && stream_event<stream_t::readable_msg_t>(base, msg)) {
      read_requested_ = false;
      if (read_on_ || pending_reads_ > 0) read_frames();
    } else if (base && stream_event<stream_t::writable_msg_t>(base, msg)) {
      write_requested_ = false;
      writable_ = true;
      if (!write_out()) return;
      if (writable_) tell_writable_if_asked();
    } else if (auto* error = base ? stream_event<stream_t::error_msg_t>(base, msg) : nullptr) {
      post_event(new stream_t::error_msg_t(this, error->result));
    } else if (base && stream_event<stream_t::close_msg_t>(base, msg)) {
      post_event(new stream_t::close_msg_t(this));
    } else {
      logger_.warning("unexpected message %s", msg->name().c_str());
    }
  }
}

result_t packet_stream_t::read_packet(base::auto_blob_t& payload, base::deadline_t deadline) {
  ++pending_reads_;
  // Read once more even after a failure, so this caller hears of it too.
  read_failed_ = false;
  ask_readable();
  fiber::timer_t timer;
  deadline.start_timer(timer);
  result_t outcome = result_t::from_result_code(result_success);
  bool got_frame = false;
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (auto* frame = event_from<packet_msg_t>(this, msg)) {
          // A frame queued before this call did not count against the wait.
          if (frame->unsolicited && pending_reads_ > 0) --pending_reads_;
          payload = frame->payload;
          got_frame = true;
          return fiber::step_t::done;
        }
        return end_of_stream_step(this, msg, outcome);
      },
      &timer);
  if (got_frame) return result_t::from_result_code(result_success);
  const result_t result = wait_result(end, outcome);
  // Nobody waits any more: the next frame is unsolicited again.
  if (pending_reads_ > 0) --pending_reads_;
  return result;
}

tcp_socket_t* packet_stream_t::socket() { return base_ ? base_->socket() : nullptr; }

tls_stream_t* packet_stream_t::tls_layer(std::uint32_t index) {
  return base_ ? base_->tls_layer(index) : nullptr;
}

}  // namespace tqnet
