#pragma once
// The body of an "ipc_connection" fiber: takes the pending link from the
// service's IPC listener, checks who is on it, and hands it on by its first
// packet. It knows the service only through the registry and the two
// hand-overs of its environment.

#include <cstdint>
#include <functional>

namespace base {
class logger_t;
}

namespace app {

class ipc_namespace_t;
class ipc_registry_t;
class ipc_socket_t;
class framed_packet_writer_t;
class connect_request_packet_t;
struct ipc_process_info_t;

// No uid counted as silent for the link (its requester was not verified).
inline constexpr std::uint32_t no_silent_uid = 0xFFFFFFFFu;

// What a link's fiber needs of the service.
struct ipc_link_env_t {
  ipc_registry_t* registry = nullptr;
  ipc_namespace_t* ns = nullptr;
  ipc_socket_t* listener = nullptr;
  base::logger_t* log = nullptr;
  // How long the link may take to send its first packet.
  std::uint32_t first_packet_ms = 0;
  // Serves a registered client after its properties, until its link closes.
  std::function<void(const ipc_process_info_t&, ipc_socket_t&, framed_packet_writer_t&)> serve;
  // Runs a session request, the link's first packet, until it ended.
  std::function<void(ipc_socket_t&, framed_packet_writer_t&, const connect_request_packet_t&)>
      run_request;
};

// `silent_uid`: the user whose count of silent links this link is in; it
// is given back once the first packet came or the link ended.
void run_ipc_connection(const ipc_link_env_t& env, std::uint32_t silent_uid);

}  // namespace app
