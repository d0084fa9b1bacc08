/*
 * Reads the feature switches from the settings, masks a capability word with them and picks a
 * permission profile by name. read_capability_gates fills six gates; the caller supplies assist,
 * input-block support and the encryption state before gated_capabilities runs.
 * choose_report_profile works from its inputs alone and reads no settings.
 */
#include "session/incoming/capability_report.h"

#include "base/strings/text_number.h"
#include "channels/capabilities/capability_set.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "filetransfer/file_manager_switch.h"

namespace app {

bool feature_switch(config::config_provider_t* provider, const char* key, bool missing) {
  return config::read_bool_setting(provider, key, missing);
}

bool quality_adaptive_enabled(config::config_provider_t* provider) {
  return feature_switch(provider, "tq.features.quality_adaptive", false);
}

void read_capability_gates(config::config_provider_t* provider, capability_gates_t& gates) {
  gates.connect = feature_switch(provider, "tq.features.connect", true);
  gates.accept = feature_switch(provider, "tq.features.accept", true);
  gates.session_record = feature_switch(provider, "tq.features.sess_record", true);
  gates.two_factor = feature_switch(provider, "tq.features.two_factor_auth", true);
  gates.quality_adaptive = quality_adaptive_enabled(provider);
  gates.file_manager = file_manager_switch_on(provider, false);
}

std::uint64_t gated_capabilities(std::uint64_t bits, const capability_gates_t& gates) {
  if (!gates.connect || !gates.accept || gates.assist) bits &= ~capability_switch_sides;
  if (!gates.file_manager) bits &= ~capability_file_transfer;
  // Recording works the other way round: switching it off sets a bit, while the other gates clear
  // theirs.
  if (!gates.session_record) bits |= capability_block_session_record;
  if (!gates.quality_adaptive) bits &= ~capability_quality_adaptive;
  if (!gates.two_factor) bits &= ~capability_two_factor_auth;
  // With both encryption flags false, as in default gates, this line and the next clear both
  // restart bits.
  if (!(gates.block_input_supported && gates.encryption_off)) bits &= ~capability_remote_restart;
  if (!(gates.block_input_supported && gates.encryption_on)) bits &= ~capability_remote_restart_pw;
  return bits;
}

profile_choice_t choose_report_profile(const profile_choice_inputs_t& in) {
  profile_choice_t choice;
  if (in.scam_flagged) {
    choice.name = "_scam_protection";
    return choice;
  }
  if (in.assist) {
    choice.name = "_assist";
    return choice;
  }
  // A session that already has a profile leaves here with an empty name, so add_vpn stays false
  // too.
  if (!in.current_name.empty()) return choice;
  if (in.has_remembered) {
    choice.remembered = true;
  } else {
    for (const listed_profile_t& profile : in.listed) {
      if (profile.shown_in_accept_window) {
        choice.name = profile.name;
        break;
      }
    }
    // With "hidden" and "shown" listed and only the second flagged, the loop picks "shown"; with
    // none flagged the first entry wins.
    if (choice.name.empty()) choice.name = in.listed.empty() ? "_default" : in.listed[0].name;
  }
  choice.add_vpn = in.session_flags == 200 && in.vpn_enabled && !in.vpn_forced;
  return choice;
}

}  // namespace app
