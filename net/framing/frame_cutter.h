#pragma once
// Cuts length-prefixed frames out of a byte source that delivers what it
// has (possibly nothing) on each call. The state survives between calls, so
// the input may arrive split anywhere. Each payload is read straight into a
// blob of its exact size, which is handed on without another copy.
//
// A received length above the limit, or a var32 prefix longer than five
// bytes or beyond 32 bits, stops the cutter for good before anything is
// allocated.

#include <cstdint>
#include <utility>

#include "base/memory/blob.h"
#include "base/wire/var32.h"
#include "net/framing/framing_mode.h"

namespace tqnet {

class frame_cutter_t {
 public:
  enum status_t : uint8_t {
    status_waiting,     // the source ran dry inside a frame
    status_stopped,     // no frame in progress and none to start
    status_too_long,    // a length above the limit
    status_bad_prefix,  // a var32 prefix that does not end within 32 bits
  };

  // The packet stream's bound.
  static constexpr uint32_t default_limit = 0x500000;

  void set_limit(uint32_t max_payload) { limit_ = max_payload; }
  uint32_t limit() const { return limit_; }
  bool in_frame() const { return in_frame_; }
  bool broken() const { return status_ >= status_too_long; }
  // The length of the frame being read, once its prefix is complete.
  uint32_t payload_length() const { return have_length_ ? length_ : 0; }

  // read(void* into, uint32_t n) -> bytes copied (0: nothing now);
  // next_mode() -> the mode of a frame to start now, 0 for none;
  // deliver(base::auto_blob_t&& payload) for each complete frame.
  template <class read_t, class next_mode_t, class deliver_t>
  status_t cut(read_t&& read, next_mode_t&& next_mode, deliver_t&& deliver) {
    while (!broken()) {
      if (!in_frame_) {
        const uint8_t mode = next_mode();
        if (mode == framing_none || !is_framing_mode(mode)) return status_stopped;
        in_frame_ = true;
        frame_mode_ = mode;
        have_length_ = false;
        prefix_have_ = 0;
      }
      if (!have_length_ && !read_prefix(read)) return status_;
      if (!read_payload(read)) return status_;
      in_frame_ = false;
      have_length_ = false;
      deliver(std::move(payload_));
      payload_ = base::auto_blob_t();
    }
    return status_;
  }

 private:
  template <class read_t>
  bool read_prefix(read_t& read) {
    if (frame_mode_ == framing_varint) {
      while (prefix_have_ < sizeof prefix_) {
        if (read(prefix_ + prefix_have_, 1) == 0) return waiting();
        ++prefix_have_;
        uint32_t value = 0, size = 0;
        switch (base::decode_var32(prefix_, prefix_have_, value, size)) {
          case base::var32_status_t::ok:
            return got_length(value);
          case base::var32_status_t::incomplete:
            continue;
          case base::var32_status_t::too_long:
            return fail(status_bad_prefix);
        }
      }
      return fail(status_bad_prefix);
    }
    while (prefix_have_ < frame_mode_) {
      const uint32_t got = read(prefix_ + prefix_have_, frame_mode_ - prefix_have_);
      if (got == 0) return waiting();
      prefix_have_ += got;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < frame_mode_; ++i) value = value << 8 | prefix_[i];
    return got_length(value);
  }

  template <class read_t>
  bool read_payload(read_t& read) {
    while (payload_have_ < length_) {
      const uint32_t got = read(payload_.data() + payload_have_, length_ - payload_have_);
      if (got == 0) return waiting();
      payload_have_ += got;
    }
    return true;
  }

  bool got_length(uint32_t value) {
    if (value > limit_) return fail(status_too_long);
    length_ = value;
    have_length_ = true;
    payload_have_ = 0;
    payload_ = base::auto_blob_t(value);
    return true;
  }
  bool waiting() {
    status_ = status_waiting;
    return false;
  }
  bool fail(status_t why) {
    status_ = why;
    return false;
  }

  uint32_t limit_ = default_limit;
  status_t status_ = status_stopped;
  bool in_frame_ = false;
  bool have_length_ = false;
  uint8_t frame_mode_ = 0;
  uint8_t prefix_have_ = 0;
  uint8_t prefix_[5] = {};
  uint32_t length_ = 0;
  uint32_t payload_have_ = 0;
  base::auto_blob_t payload_;
};

}  // namespace tqnet
