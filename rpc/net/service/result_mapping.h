#pragma once
// One table from the network layer's results to quiver result codes.

#include <cstdint>

#include "base/error/result.h"

namespace quiver_impl {

// 0 for success, else a quiver code (client_id_offline, invalid_client_id,
// socket_closed).
std::uint32_t map_socket_result(const result_t& result);

// The code of a close or error report from the socket. Such a report always
// ends the connection, so even a report carrying success gives socket_closed.
std::uint32_t close_report_code(const result_t& result);

}  // namespace quiver_impl
