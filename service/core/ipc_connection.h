#pragma once
// The body of an "ipc_connection" fiber: takes the pending link from the
// service's IPC listener and serves it by its first packet.

#include <cstdint>

namespace app {

class service_core_t;

// No uid counted as silent for the link (its requester was not verified).
inline constexpr std::uint32_t no_silent_uid = 0xFFFFFFFFu;

// `silent_uid`: the user whose count of silent links this link is in; it
// is given back once the first packet came or the link ended.
void run_ipc_connection(service_core_t& core, std::uint32_t silent_uid);

// Serves a registered client process until its link closes. Stands in for
// the service message handler: it keeps the connection entry and sends
// what the core posts.
class ipc_socket_t;
class framed_packet_writer_t;
struct ipc_process_info_t;
void serve_ipc_connection(service_core_t& core, const ipc_process_info_t& peer,
                          ipc_socket_t& socket, framed_packet_writer_t& writer);

}  // namespace app
