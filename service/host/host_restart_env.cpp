#include "service/host/host_restart_env.h"

#include "base/system/account_password.h"
#include "service/host/auth_dialogue.h"
#include "service/host/host_services.h"
#include "service/host/running_session.h"

namespace app {

namespace {

// Logon kind of a volatile token in the two-factor rule of the restart.
constexpr std::uint32_t volatile_token_logon_kind = 2;
constexpr std::uint32_t peer_queue = 3;

}  // namespace

host_restart_env_t::host_restart_env_t(session_host_t& host, i_machine_restart_t& machine)
    : host_(host), machine_(machine) {}

void host_restart_env_t::send_peer(const session_packet_1f_t& packet) {
  if (host_.peer() == nullptr) return;
  auto copy = base::auto_acquire_t<tqnet::packet_t>(new session_packet_1f_t(packet));
  host_.peer()->push(copy, peer_queue);
}

void host_restart_env_t::send_process(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  if (host_.process() != nullptr && packet) host_.process()->send(*packet);
}

base::auto_blob_t host_restart_env_t::peer_identity_blob() {
  return host_.peer() ? host_.peer()->peer_info().fingerprint : base::auto_blob_t();
}

std::uint64_t host_restart_env_t::peer_capability_bits() { return host_.peer_capabilities().bits; }

bool host_restart_env_t::two_factor_applies_to_volatile_tokens() {
  return two_factor_applies(host_.services().provider(), volatile_token_logon_kind);
}

bool host_restart_env_t::restart_allowed() {
  return app::restart_allowed(host_.requested_permissions());
}

const session_permissions_packet_t* host_restart_env_t::requested_permissions() {
  return host_.requested_permissions().get();
}

void host_restart_env_t::consume_volatile_token(const base::auto_blob_t& peer_blob) {
  app::consume_volatile_token(host_.services().provider(), peer_blob);
}

void host_restart_env_t::end_session(const result_t& reason) {
  host_.end_session(reason);
  if (host_.peer() != nullptr) host_.peer()->flush_all();
}

bool host_restart_env_t::is_system_wide() { return host_.services().is_system_wide(); }

bool host_restart_env_t::check_local_account(const base::string_t& account,
                                             const base::string_t& password) {
  return base::check_local_account_password(account, password);
}

}  // namespace app
