/*
 * Works out the on and enabled state of each box in one pass over the caller's order, carrying
 * along whether the enabled boxes so far are all on, because permission 16 depends on that. A
 * second function repeats just this running check on states the boxes already have. Both apply the
 * same profile rule, so they agree on which profiles keep 16 locked.
 */
#include "ui/accept/permission_rules.h"

#include "protocol/records/permission.h"

namespace ui {
namespace {

constexpr std::uint32_t modify_forbidden_windows = 16;

// Tags whose boxes stay disabled while the session does not grant input.
bool needs_input(std::uint32_t tag) {
  return tag == 3 || tag == 4 || tag == 6 || tag == 11 || tag == 13;
}

// Offered in a session without the screen: file manager, TCP tunnel, VPN,
// system information.
bool works_without_screen(std::uint32_t tag) {
  return tag == 5 || tag == 9 || tag == 10 || tag == 14;
}

bool equals(const base::string_t& a, const char* b) { return base::string_t::equals_text(b, a); }

}  // namespace

bool profile_refuses_modify_forbidden(const base::string_t& name) {
  if (equals(name, "_previous_session")) return true;
  const bool fixed = equals(name, "_default") || equals(name, "_full_access") ||
                     equals(name, "_screen_sharing") || equals(name, "_unattended_access");
  return fixed && !equals(name, "_full_access");
}

std::vector<box_state_t> permission_box_states(const std::vector<std::uint32_t>& order,
                                               const box_rule_inputs_t& in) {
  std::vector<box_state_t> out(order.size());
  const bool input = in.allowed(app::permission_input);
  const bool clipboard = in.allowed(app::permission_clipboard);
  const bool refuses_16 = profile_refuses_modify_forbidden(in.profile_name);
  bool all_on = true;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint32_t tag = order[i];
    box_state_t& box = out[i];
    const bool installed = in.installed(tag);
    box.on = in.allowed(tag) && installed;
    const bool audio_ok = tag != app::permission_audio || in.audio_transmit_mode != 0;
    if (!audio_ok) box.on = false;
    // Bit 0 of the kind decides: 1 has it, while 10 and 200 are even and leave only tags 5, 9, 10
    // and 14 open to change.
    const bool kind_ok = (in.session_kind & 1) != 0 || works_without_screen(tag);
    bool refused = false;
    // Only the boxes already passed count here, so 16 has to come after them in the order. A
    // refusal also shows 16 as off when the session grants it.
    if (tag == modify_forbidden_windows && (!all_on || refuses_16)) {
      box.on = false;
      refused = true;
    }
    // Affects enabled alone: a granted permission that the profile locks still shows as on.
    const bool changeable =
        in.profile == nullptr || in.profile->is_changeable_in_accept_window(tag);
    box.enabled = installed && in.feature(tag) && kind_ok && changeable && !refused &&
                  (tag != app::permission_clipboard_files || clipboard) &&
                  (!needs_input(tag) || input) && audio_ok;
    // Disabled boxes do not count, so one that is off because it is not installed leaves 16
    // reachable.
    if (box.enabled && all_on) all_on = box.on;
  }
  return out;
}

bool modify_forbidden_windows_unlocked(const std::vector<std::uint32_t>& order,
                                       const std::vector<box_state_t>& states,
                                       const base::string_t& profile_name) {
  if (profile_refuses_modify_forbidden(profile_name)) return false;
  bool all_on = true;
  for (std::size_t i = 0; i < order.size() && i < states.size(); ++i) {
    if (order[i] == modify_forbidden_windows) return all_on;
    if (states[i].enabled && all_on) all_on = states[i].on;
  }
  return false;
}

}  // namespace ui
