#include "service/host/incoming_decision.h"

#include "base/logging/logger.h"
#include "protocol/records/session_type.h"
#include "service/core/service_core.h"
#include "service/host/session_kind.h"

namespace app {

interactive_access_t read_interactive_access(config::config_provider_t* provider,
                                             base::logger_t& log) {
  std::uint32_t value = interactive_with_frontend;
  base::string_t text;
  if (provider == nullptr || !provider->get("tq.security.interactive_access", text)) {
    return interactive_with_frontend;
  }
  if (!config_read_uint32(provider, "tq.security.interactive_access", value) ||
      value > interactive_never) {
    log.warning("tq.security.interactive_access \"%s\" is not known; nobody is asked",
                text.c_str());
    return interactive_never;
  }
  return static_cast<interactive_access_t>(value);
}

std::uint32_t offered_methods(interactive_access_t access, bool any_password, bool frontend_alive,
                              std::uint32_t peer_version) {
  std::uint32_t offered = 0;
  if (access == interactive_always || access == interactive_with_frontend) {
    offered |= offer_interactive;
  }
  if (any_password) offered |= offer_password;
  if (!frontend_alive) offered |= offer_no_frontend;
  if (access == interactive_with_frontend) offered |= offer_frontend_required;
  if (peer_version >= 4) offered |= offer_version_4;
  return offered;
}

incoming_decision_t decide_incoming(const incoming_facts_t& facts) {
  incoming_decision_t decision;
  decision.offered =
      offered_methods(facts.access, facts.any_password, facts.frontend_alive, facts.peer_version);
  auto refuse = [&](std::uint32_t reason, std::uint32_t outcome) {
    decision.path = incoming_path_t::refused;
    decision.refusal = result_t::from_desk_rt_code(reason);
    decision.outcome = outcome;
    return decision;
  };
  // Refused before anything is reported or started.
  if (is_file_manager_session(facts.session_type) && !facts.file_manager_allowed) {
    return refuse(desk_rt_file_transfer_not_supported, auth_refused_no_dialogue);
  }
  const bool interactive = facts.access == interactive_always ||
                           (facts.access == interactive_with_frontend && facts.frontend_alive);
  if (facts.admitted_support && facts.permitted_support) {
    decision.path = incoming_path_t::permitted;
    return decision;
  }
  if (interactive || facts.admitted_support) {
    decision.path = incoming_path_t::interactive;
    return decision;
  }
  if (facts.any_password && facts.two_factor_unusable) {
    return refuse(desk_rt_two_factor_auth_not_supported, auth_refused_no_dialogue);
  }
  if (facts.any_password) {
    decision.path = incoming_path_t::password;
    return decision;
  }
  if (facts.volatile_token) {
    decision.path = incoming_path_t::volatile_token;
    return decision;
  }
  // A frontend would have let the user be asked: logon is simply disabled.
  const bool no_frontend = facts.access == interactive_with_frontend && !facts.frontend_alive;
  if (!no_frontend) return refuse(desk_rt_logon_disabled, auth_refused_no_dialogue);
  return refuse(desk_rt_no_logon_frontend, auth_no_logon_frontend);
}

}  // namespace app
