#pragma once
// What the support-queue windows derive from a request's times, computed
// against a given wall clock (milliseconds since the epoch) so that tests
// need no clock of their own.

#include <cstdint>

#include "protocol/service/session_queue_packet.h"

namespace app {

enum request_status_t : std::int32_t {
  request_open = 0,
  request_closed = 1,
  request_waiting = 3,
  request_ready = 4,
  request_connected = 5,
};

std::uint64_t wall_clock_ms();

bool is_scheduled(const session_request_t& request);
bool is_expired(const session_request_t& request, std::uint64_t now_ms);
// Milliseconds until the start (negative once past); 0 without a start.
std::int64_t scheduled_in(const session_request_t& request, std::uint64_t now_ms);
// Whole seconds until the expiry; 0 without an expiry.
std::int64_t expires_in(const session_request_t& request, std::uint64_t now_ms);

// The name of a result code for log lines.
const char* result_name(std::uint32_t result);

}  // namespace app
