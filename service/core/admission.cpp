/*
 * Decides whether an incoming session request is admitted, keeping no state of its own.
 * check_admission puts the settings, the request, the running sessions and the login back-off
 * through eight checks and returns at the first that fails; a request that passes them all gets
 * the negotiated protocol version. The support id and access-control checks compare text from the
 * peer with text from the settings, and both first turn away texts holding a NUL.
 */
#include "service/core/admission.h"

#include <cstring>

#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "config/store/config_provider.h"
#include "protocol/peer/auth_packets.h"

namespace app {

namespace {

constexpr std::uint32_t support_bit = session_request_packet_t::request_support;

// The fallback decides what a missing setting means, so each caller picks it: accepting defaults
// to on, login to off. `forced` is passed only by the file-manager check, which needs to know
// where the value came from.
bool read_bool(config::config_provider_t* provider, const char* key, bool fallback,
               bool* forced = nullptr) {
  return config::read_bool_setting(provider, key, fallback, forced);
}

admission_result_t refuse(std::uint32_t control_code, std::uint32_t reason) {
  admission_result_t result;
  result.refusal = admission_refusal_t{control_code, reason};
  return result;
}

// Counts entries of host_kind 1 without the support bit: two ordinary sessions and one support
// session give 2. The list must hold no null pointers.
std::int32_t running_incoming(const std::list<session_entry_t*>& sessions) {
  std::int32_t count = 0;
  for (const session_entry_t* session : sessions) {
    if (session->host_kind == 1 && (session->request_flags & support_bit) == 0) ++count;
  }
  return count;
}

// Works on a copy because to_lower changes its object, and check_acl still compares the entry's
// original name with the id.
base::string_t lowered(const base::string_t& text) {
  base::string_t copy(text);
  copy.to_lower();
  return copy;
}

// Texts from peers and settings are matched as C texts: one holding a NUL
// would be matched by what comes before it only.
bool whole_text(const base::string_t& text) {
  // strlen stops at the first NUL while length() counts the whole text: "desk", NUL, "evil" has 4
  // against 9 and is turned away.
  return !text.empty() && std::strlen(text.c_str()) == text.length();
}

}  // namespace

std::uint32_t negotiate_version(const session_request_packet_t& request) {
  return request.negotiated_version();
}

// Walks the list piece by piece without copying. With "abc, def" and the id "def", the first run
// "abc" differs, the comma and blank are skipped, and the second run matches.
bool request_id_listed(const base::string_t& allowed, const base::string_t& id) {
  if (!whole_text(id)) return false;
  const char* text = allowed.c_str();
  const std::size_t length = id.length();
  const char* separators = ",; \t\r\n";
  while (*text != '\0') {
    text += std::strspn(text, separators);
    const std::size_t run = std::strcspn(text, separators);
    // Equal lengths are required before the bytes are compared, so "ab" does not match the piece
    // "abc". A run never holds a separator, so neither does an id that can match.
    if (run != 0 && run == length && std::strncmp(text, id.c_str(), run) == 0) return true;
    text += run;
  }
  return false;
}

// The switch is read first, so with the list off even a peer with id 0 is admitted.
bool check_acl(config::config_provider_t* provider, std::uint32_t client_id,
               const base::string_t& alias) {
  if (!read_bool(provider, "tq.security.acl_enabled", false)) return true;
  // Nothing the transport vouched for: no entry can name this peer.
  if (client_id == 0) return false;
  // An enabled list that is missing everywhere is an empty one.
  base::string_t stored;
  // Only the presence of the key matters here; the entries are read through the map item below.
  if (!provider->get(base::string_t("tq.security.acl_list"), stored)) return false;
  config::config_map_item_t list(provider, config::config_location_system,
                                 base::string_t("tq.security.acl_list"),
                                 config::config_callback_t(), false);
  // Plain decimal text compared as a whole: for the id 424242 neither "42424" nor "4242420" is a
  // match.
  const base::string_t id_text = base::string_t::format("%u", client_id);
  // An empty alias, or one holding a NUL, matches no pattern, not even "*".
  const bool alias_usable = whole_text(alias);
  const base::string_t alias_text = lowered(alias);
  for (const config::config_pair_t& entry : list.entries()) {
    // Only the entry's name is looked at. "*.CORP" is lowered to "*.corp" and so matches the alias
    // "desk.corp".
    const base::string_t pattern = lowered(entry.name);
    if (!whole_text(pattern)) continue;
    if (alias_usable && whole_text(alias_text) && alias_text.matches(pattern)) return true;
    if (entry.name == id_text) return true;
  }
  return false;
}

// `request` must be set, while a null `sessions` or `backoff` skips its check. The order is part
// of the result: when two checks fail, the peer gets the codes of the earlier one, and
// admission_test.cpp holds rows for such pairs.
admission_result_t check_admission(const admission_inputs_t& in, base::logger_t& log) {
  config::config_provider_t* provider = in.provider;
  const session_request_packet_t& request = *in.request;
  const bool support = (request.request_flags & support_bit) != 0;

  // 1. Accepting and login.
  const bool accepting = read_bool(provider, "tq.features.accept", true);
  const bool login = read_bool(provider, "tq.security.login_enabled", false);
  if (!accepting || !login) {
    log.info("Session request of %u refused: %s is switched off", in.client_id,
             accepting ? "login" : "feature");
    return refuse(4, desk_rt_logon_disabled);
  }

  // 2. Support-session policy.
  const bool allow_support = read_bool(provider, "tq.security.allow_support_session", false);
  const bool only_support = read_bool(provider, "tq.security.allow_only_support_session", false);
  // With only_support on and allow_support off, neither kind of session gets through.
  if ((support && !allow_support) || (!support && only_support)) {
    log.warning(
        "Session request of %u refused: %s", in.client_id,
        allow_support ? "only support sessions are allowed" : "support sessions are disabled");
    return refuse(4, desk_rt_logon_disabled);
  }

  // 3. Support request id, as a whole id of the accepted list.
  if (support) {
    // Stays empty when the setting is missing, and then no support id is accepted.
    base::string_t accepted;
    if (provider != nullptr) provider->get("tq.tqnet.accept_session_request_ids", accepted);
    if (!request_id_listed(accepted, request.request_id)) {
      log.warning("Support request id \"%s\" of %u is not accepted", request.request_id.c_str(),
                  in.client_id);
      return refuse(4, desk_rt_logon_disabled);
    }
  }

  // 4. Protocol version.
  const std::uint32_t version = negotiate_version(request);
  if (version == 0) {
    log.warning("Session request of %u: no common protocol version (%u..%u)", in.client_id,
                request.lowest_version, request.highest_version);
    return refuse(12, desk_rt_invalid_ver);
  }
  log.info("Session request of %u: protocol version %u", in.client_id, version);

  // 5. Incoming-session limit; support sessions neither count nor are limited.
  std::uint32_t limit = 0;
  config_read_uint32(provider, "tq.session.limit_incoming", limit);
  // A limit of 0 means no limit. The new request is not counted yet, hence >=: with two sessions
  // running, a limit of 2 refuses and a limit of 3 admits.
  if (limit != 0 && !support && in.sessions != nullptr &&
      static_cast<std::uint32_t>(running_incoming(*in.sessions)) >= limit) {
    return refuse(3, desk_rt_incoming_limit_reached);
  }

  // 6. File-manager sessions, only where a policy forces the setting.
  bool forced = false;
  // A value of false that is not forced does not refuse the session here.
  const bool file_manager = read_bool(provider, "tq.security.file_manager", true, &forced);
  if (forced && request.session_kind == 10 && !file_manager) {
    log.warning("Session request of %u refused: file-manager sessions are off by policy",
                in.client_id);
    return refuse(6, desk_rt_rejected);
  }

  // 7. Login back-off.
  if (in.backoff != nullptr && in.backoff->is_blocked(in.backoff_peer)) {
    log.warning("Session request of %s refused: too many failed logins",
                in.backoff_peer.to_string().c_str());
    return refuse(2, desk_rt_retry_limit_reached);
  }

  // 8. Access-control list.
  if (!check_acl(provider, in.client_id, in.alias)) {
    log.warning("Session request of %u refused by the access-control list", in.client_id);
    return refuse(7, desk_rt_acl_denied);
  }

  admission_result_t admitted;
  admitted.admitted = true;
  admitted.version = version;
  return admitted;
}

}  // namespace app
