#include "service/host/running_session.h"

#include <string>

#include "base/error/result_codes.h"
#include "base/logging/logger.h"
#include "service/host/user_folder.h"

namespace app {

namespace {

// Control characters out, at most `limit` characters (UTF-8 sequences kept whole).
std::string cleaned(const base::string_t& text, std::uint32_t limit) {
  std::string out;
  std::uint32_t characters = 0;
  for (const char* at = text.c_str(); *at != 0; ++at) {
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == 0x7f) continue;
    const bool starts_character = (c & 0xc0) != 0x80;
    if (starts_character && ++characters > limit) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string party(const base::string_t& name, std::uint32_t id) {
  const std::string text = cleaned(name, recorded_name_limit);
  const std::string number = std::to_string(id);
  return text.empty() ? number : text + " (" + number + ")";
}

}  // namespace

base::string_t recording_file_name(bool incoming, const user_identity_t& peer,
                                   const base::string_t& own_user, std::uint32_t own_id) {
  std::string name = incoming ? "incoming " : "outgoing ";
  name += party(peer.display_name, peer.client_id);
  name += "-";
  name += party(own_user, own_id);
  for (char& c : name) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        c = '-';
        break;
      default:
        break;
    }
  }
  name += " %i.korvane";
  return base::string_t(name.c_str());
}

bool recording_place(const base::string_t& folder, std::uint32_t uid, bool incoming,
                     const user_identity_t& peer, const base::string_t& own_user,
                     std::uint32_t own_id, base::string_t& out_folder, base::string_t& out_name) {
  std::string error;
  if (!make_user_folder(std::string(folder.c_str(), folder.length()), static_cast<uid_t>(uid),
                        static_cast<gid_t>(-1), error)) {
    base::logger_t("session_recorder").warning("No recording folder: %s", error.c_str());
    return false;
  }
  out_folder = folder;
  out_name = recording_file_name(incoming, peer, own_user, own_id);
  return true;
}

permission_state_t permission_state_of(
    const base::auto_acquire_t<session_permissions_packet_t>& requested,
    const option_states_t& states, std::uint64_t permission) {
  if (requested) {
    const session_permissions_packet_t::entry_t* entry = requested->find(permission);
    return permission_state_t(entry ? entry->state : default_permission_state);
  }
  const auto found = states.find(permission);
  return permission_state_t(found != states.end() ? found->second : default_permission_state);
}

void apply_clipboard_bits(option_states_t& states, std::uint32_t bits) {
  const std::pair<std::uint64_t, std::uint32_t> rows[] = {{permission_clipboard, 1},
                                                          {permission_clipboard_files, 2}};
  for (const auto& [permission, bit] : rows) {
    auto [it, added] = states.try_emplace(permission, default_permission_state);
    (void)added;
    permission_state_t state(it->second);
    state.set_enabled((bits & bit) != 0);
    it->second = state.value();
  }
}

bool restart_allowed(const base::auto_acquire_t<session_permissions_packet_t>& requested) {
  if (!requested) return false;
  const auto* input = requested->find(permission_input);
  const auto* restart = requested->find(permission_restart);
  if (input == nullptr || restart == nullptr) return false;
  return permission_state_t(input->state).is_allowed() &&
         permission_state_t(restart->state).is_allowed();
}

result_t wake_result_for_process(const result_t& relay_result) {
  if (relay_result.category == result_category_tqnet) {
    if (relay_result.code == tqnet_not_found)
      return result_t::from_result_code(result_wol_no_device);
    if (relay_result.code == tqnet_not_supported) {
      return result_t::from_result_code(result_wol_not_supported);
    }
  }
  return relay_result;
}

}  // namespace app
