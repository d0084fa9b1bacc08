#include "supportqueue/request_times.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace app {

std::uint64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool is_scheduled(const session_request_t& request) {
  return request.status == request_open && request.startDate != 0;
}

bool is_expired(const session_request_t& request, std::uint64_t now_ms) {
  return request.status == request_open && request.expireDate != 0 && now_ms > request.expireDate;
}

namespace {

// `later` - `now` held within the signed range: the server's times are any
// 64-bit numbers.
std::int64_t difference(std::uint64_t later, std::uint64_t now) {
  constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
  if (later >= now) return static_cast<std::int64_t>(std::min(later - now, most));
  return -static_cast<std::int64_t>(std::min(now - later, most));
}

}  // namespace

std::int64_t scheduled_in(const session_request_t& request, std::uint64_t now_ms) {
  if (request.startDate == 0) return 0;
  return difference(request.startDate, now_ms);
}

std::int64_t expires_in(const session_request_t& request, std::uint64_t now_ms) {
  if (request.expireDate == 0) return 0;
  return difference(request.expireDate, now_ms) / 1000;
}

const char* result_name(std::uint32_t result) {
  static constexpr const char* names[] = {
      "error",     "success", "not_implemented", "bad_request", "not_authorized", "not_allowed",
      "not_found", "expired", "not_ready",       "busy",        "invalid_email",  "limit_exceeded",
  };
  return result < sizeof names / sizeof names[0] ? names[result] : "(unknown)";
}

}  // namespace app
