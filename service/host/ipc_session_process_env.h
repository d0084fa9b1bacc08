#pragma once
// The session process steps over the real objects: the host's IPC socket
// and its writer, the IPC namespace, the service's way of starting a
// backend and its link to the backends.

#include <functional>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "service/host/session_process.h"

namespace app {

class ipc_session_process_env_t : public i_session_process_env_t {
 public:
  using starter_t = std::function<std::int32_t(std::uint32_t uid, bool elevated)>;
  // Sends to the backend (IPC role 2) of `uid` over its service link.
  using backend_sender_t =
      std::function<bool(std::uint32_t uid, const base::auto_acquire_t<tqnet::packet_t>& packet)>;
  using frontend_starter_t = std::function<std::int32_t(std::uint32_t uid)>;

  ipc_session_process_env_t(ipc_namespace_t& ns, ipc_socket_t& socket,
                            framed_packet_writer_t& writer, starter_t starter,
                            backend_sender_t to_backend, frontend_starter_t start_frontend = {})
      : ns_(ns),
        socket_(socket),
        writer_(writer),
        starter_(std::move(starter)),
        to_backend_(std::move(to_backend)),
        start_frontend_(std::move(start_frontend)) {}

  std::unique_ptr<i_backend_started_t> watch_backend_started(std::uint32_t console_uid) override;
  std::int32_t start_backend(std::uint32_t uid, bool elevated) override {
    return starter_ ? starter_(uid, elevated) : 0;
  }
  bool announce_session(std::uint32_t uid, std::uint32_t session_id,
                        const base::auto_blob_t& secret) override;
  bool connect(std::int32_t pid, std::uint32_t uid) override;
  void disconnect() override;
  std::int32_t backend_of(std::uint32_t uid) override;
  void signal(std::int32_t pid, int signal_number) override;
  bool sleep_ms(std::uint32_t ms) override;
  std::uint32_t console_uid() override;
  std::int32_t start_frontend(std::uint32_t uid) override {
    return start_frontend_ ? start_frontend_(uid) : 0;
  }

 private:
  ipc_namespace_t& ns_;
  ipc_socket_t& socket_;
  framed_packet_writer_t& writer_;
  starter_t starter_;
  backend_sender_t to_backend_;
  frontend_starter_t start_frontend_;
};

}  // namespace app
