#pragma once
// The controlled side's file manager in the backend: the session's 0x28 and
// 0x29 records arrive in envelopes of the session id; one server per session
// takes them in each sender's order.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/logging/logger.h"
#include "base/wire/packet_registry.h"
#include "filetransfer/file_manager_session.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/channel/packet_link.h"

namespace config {
class config_provider_t;
}

namespace app {

class file_manager_host_t {
 public:
  // A session's records that may wait for one that came late.
  static constexpr std::size_t waiting_limit = 250;
  // Whether the session's file-manager permission is granted now.
  using permitted_t = std::function<bool(std::int32_t session_id)>;
  // The operating-system code of the session's peer (0 when unknown).
  using peer_os_t = std::function<std::uint16_t(std::int32_t session_id)>;

  // None is owned; the link and the provider outlive the host.
  file_manager_host_t(i_packet_link_t* link, config::config_provider_t* provider,
                      permitted_t permitted, peer_os_t peer_os = {});
  ~file_manager_host_t();
  file_manager_host_t(const file_manager_host_t&) = delete;
  file_manager_host_t& operator=(const file_manager_host_t&) = delete;

  // The payload's packet type, or -1 when none can be read; only 0x28 and
  // 0x29 are taken, every other type is the caller's.
  std::int32_t handle_ipc_packet(const channel_envelope_packet_t& envelope);
  void remove_session(std::int32_t session_id);
  void remove_all_sessions();
  void set_reads_paused(bool paused, std::int32_t session_id, std::uint32_t stamp);

  file_manager_session_t* find(std::int32_t session_id);
  std::size_t session_count() const { return sessions_.size(); }

 private:
  struct waiting_t {
    std::uint8_t sequence;
    // Null for a record that did not read: its turn passes without it.
    base::auto_acquire_t<tqnet::packet_t> packet;
  };
  struct entry_t {
    std::int32_t session_id;
    std::unique_ptr<file_manager_session_t> server;
    std::uint8_t expected = 0;
    std::vector<waiting_t> waiting;
    // The peer's system separates its names with "\".
    bool backslash_peer = false;
  };

  entry_t& entry_of(std::int32_t session_id);
  static void deliver(file_manager_session_t& server, const tqnet::packet_t* packet);

  base::logger_t logger_;
  i_packet_link_t* link_;
  // Read for every new session server: a change of the setting reaches the
  // next session without a restart of the backend.
  config::config_provider_t* provider_;
  permitted_t permitted_;
  peer_os_t peer_os_;
  base::prot::packet_registry_t registry_;
  std::vector<entry_t> sessions_;
};

}  // namespace app
