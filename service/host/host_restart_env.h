#pragma once
// The restart exchange over a real session host: its links, its permissions,
// the volatile token store of the dialogue, and the machine's restart.

#include "service/host/restart_exchange.h"
#include "service/host/session_host.h"

namespace app {

// The machine's side of a restart (the service's).
class i_machine_restart_t {
 public:
  virtual ~i_machine_restart_t() = default;
  virtual bool safe_restart_allowed() = 0;
  virtual void note_restart_pending() = 0;
  virtual void suspend_connections() = 0;
  // Through the system's session manager, never a shell.
  virtual bool restart_computer(const base::string_t& account, const base::string_t& password) = 0;
};

// A machine that cannot be restarted from here: every restart is refused.
class no_machine_restart_t : public i_machine_restart_t {
 public:
  bool safe_restart_allowed() override { return false; }
  void note_restart_pending() override {}
  void suspend_connections() override {}
  bool restart_computer(const base::string_t&, const base::string_t&) override { return false; }
};

class host_restart_env_t : public i_restart_env_t {
 public:
  // The host must be bound to its links.
  host_restart_env_t(session_host_t& host, i_machine_restart_t& machine);

  void send_peer(const session_packet_1f_t& packet) override;
  void send_process(const base::auto_acquire_t<tqnet::packet_t>& packet) override;
  base::auto_blob_t peer_identity_blob() override;
  std::uint64_t peer_capability_bits() override;
  bool two_factor_applies_to_volatile_tokens() override;
  bool restart_allowed() override;
  const session_permissions_packet_t* requested_permissions() override;
  void consume_volatile_token(const base::auto_blob_t& peer_blob) override;
  void end_session(const result_t& reason) override;
  bool is_system_wide() override;
  bool safe_restart_allowed() override { return machine_.safe_restart_allowed(); }
  void note_restart_pending() override { machine_.note_restart_pending(); }
  void suspend_connections() override { machine_.suspend_connections(); }
  bool check_local_account(const base::string_t& account, const base::string_t& password) override;
  bool restart_computer(const base::string_t& account, const base::string_t& password) override {
    return machine_.restart_computer(account, password);
  }

 private:
  session_host_t& host_;
  i_machine_restart_t& machine_;
};

}  // namespace app
