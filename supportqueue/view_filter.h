#pragma once
// Which requests a supporter's list shows: status flags, a view mode and
// queues, parsed from the settings text ("aoc,A,123456,0") or made from a
// get-requests command, and the test of one request against them.

#include <cstdint>
#include <vector>

#include "base/strings/string.h"
#include "protocol/service/session_queue_packet.h"

namespace app {

class session_queue_filter_t {
 public:
  enum flag_t : std::uint32_t {
    assigned = 1,
    open = 4,
    closed = 8,
    expired = 16,
    scheduled = 32,
  };
  enum mode_t : std::uint32_t {
    mode_closed_first = 1,
    mode_all = 2,
    mode_scheduled_only = 3,
  };

  static session_queue_filter_t parse(const base::string_t& text);
  static session_queue_filter_t make(std::uint32_t flags, std::uint32_t mode);
  // The settings text that `parse` reads back: flag letters, the mode
  // letter, then the selected queues.
  base::string_t to_text() const;

  // True when either list grew.
  bool add_queues(const std::vector<std::uint64_t>& ids);
  // The available queues, in order, that are also selected (each once).
  std::vector<std::uint64_t> common_queues() const;
  // `now_ms`: wall-clock milliseconds since the epoch.
  bool matches(const session_request_t& request, std::uint64_t own_cid,
               const base::string_t& own_uid, std::uint64_t now_ms) const;

  std::uint32_t side = 1;
  std::vector<std::uint64_t> available;
  std::vector<std::uint64_t> selected;
  std::uint32_t flags = 0;
  std::uint32_t mode = mode_all;
};

}  // namespace app
