#pragma once
// Two in-memory byte streams joined back to back, for tests of the layers
// above a stream (TLS, packet stream). Each direction holds at most
// `capacity` bytes, so writes can be short; close() ends the sending side.
// Both ends live on the scheduler thread and post their events to their
// owner fibers like a socket would.

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/memory/byte_buffer.h"
#include "net/stream.h"

namespace tqnet::test {

class pipe_stream_t : public stream_t {
 public:
  // Connects two fresh ends; both are bound to the calling fiber.
  static void make_pair(base::auto_acquire_t<pipe_stream_t>& a,
                        base::auto_acquire_t<pipe_stream_t>& b, std::uint32_t capacity = 1 << 20) {
    a = new pipe_stream_t(capacity);
    b = new pipe_stream_t(capacity);
    a->peer_ = b.get();
    b->peer_ = a.get();
  }

  ~pipe_stream_t() override {
    if (peer_) {
      peer_->peer_gone_ = true;
      peer_->peer_ = nullptr;
      if (peer_->read_wanted_) {
        peer_->read_wanted_ = false;
        peer_->post_readable();
      }
    }
  }

  result_t write(const void* data, std::uint32_t n, std::uint32_t& written) override {
    written = 0;
    if (closed_ || peer_gone_ || !peer_) return result_t::from_result_code(result_closed);
    const std::uint32_t room = capacity_ - std::min(capacity_, peer_->inbox_.size());
    written = std::min(room, n);
    if (written) {
      peer_->inbox_.append(data, written);
      sent_ += written;
      peer_->wake_reader();
    }
    return result_t::from_result_code(result_success);
  }

  result_t read(void* buffer, std::uint32_t n, std::uint32_t& got) override {
    got = std::min(n, inbox_.size());
    if (got) {
      std::memcpy(buffer, inbox_.peek(got), got);
      inbox_.consume(got);
      received_ += got;
      if (peer_) peer_->wake_writer();
      return result_t::from_result_code(result_success);
    }
    if (n && (peer_gone_ || peer_closed_)) return result_t::from_result_code(result_closed);
    return result_t::from_result_code(result_success);
  }

  void want_writable() override {
    if (!peer_ || inbox_room_at_peer() > 0) {
      post_writable();
      return;
    }
    write_wanted_ = true;
  }
  void want_readable() override {
    if (!inbox_.empty() || peer_gone_ || peer_closed_) {
      post_readable();
      return;
    }
    read_wanted_ = true;
  }
  std::uint64_t bytes_sent() override { return sent_; }
  std::uint64_t bytes_received() override { return received_; }

  // The peer reads what is buffered, then result_closed.
  void close() {
    closed_ = true;
    if (peer_) {
      peer_->peer_closed_ = true;
      peer_->wake_reader();
    }
  }
  // Like a socket that reports the close as an event as well.
  void close_with_event() {
    close();
    if (peer_) peer_->post_close();
  }

 private:
  explicit pipe_stream_t(std::uint32_t capacity) : capacity_(capacity) {}

  std::uint32_t inbox_room_at_peer() const {
    return capacity_ - std::min(capacity_, peer_->inbox_.size());
  }
  void wake_reader() {
    if (read_wanted_) {
      read_wanted_ = false;
      post_readable();
    }
  }
  void wake_writer() {
    if (write_wanted_ && inbox_room_at_peer() > 0) {
      write_wanted_ = false;
      post_writable();
    }
  }

  std::uint32_t capacity_;
  pipe_stream_t* peer_ = nullptr;
  base::byte_buffer_t inbox_;
  bool read_wanted_ = false;
  bool write_wanted_ = false;
  bool closed_ = false;
  bool peer_closed_ = false;
  bool peer_gone_ = false;
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
};

using pipe_ref_t = base::auto_acquire_t<pipe_stream_t>;

}  // namespace tqnet::test
