#pragma once
// The last 64 cursor ids on both sides. The sender leaves the picture out
// of a shape whose id it sent recently; the receiver keeps the decoded
// shapes of the last 64 ids and answers such a shape from them.

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "base/logging/logger.h"
#include "imaging/cursor/cursor_image.h"

namespace imaging {

inline constexpr std::size_t cursor_cache_entries = 64;

class cursor_send_cache_t {
 public:
  using sink_t = std::function<bool(const cursor_ref_t& cursor)>;
  explicit cursor_send_cache_t(sink_t sink) : sink_(std::move(sink)) {}

  // A new id gets its picture and mask deflated before the sink sees it.
  bool send(const cursor_ref_t& cursor);

 private:
  sink_t sink_;
  std::mutex mutex_;
  std::list<std::uint32_t> ids_;  // most recent first
};

class cursor_cache_t {
 public:
  using sink_t = std::function<void(const cursor_ref_t& cursor)>;
  explicit cursor_cache_t(sink_t sink) : logger_("cursor_cache"), sink_(std::move(sink)) {}

  // Hands the shape (or the cached one of its id) to the sink; false when
  // nothing could be shown (unknown id without picture, broken picture).
  bool receive(const cursor_ref_t& cursor);
  void clear_cache();
  std::size_t size();

 private:
  struct entry_t {
    std::uint32_t id;
    cursor_ref_t cursor;
  };

  base::logger_t logger_;
  sink_t sink_;
  std::mutex mutex_;
  std::list<entry_t> entries_;  // most recent first
};

}  // namespace imaging
