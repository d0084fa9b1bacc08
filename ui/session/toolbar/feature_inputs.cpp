/*
 * Copies the panel's facts and the session's state into one value, so that the answers built on it
 * need not go back to the session.
 */
#include "ui/session/toolbar/feature_inputs.h"

namespace ui {

feature_inputs_t feature_inputs_from(app::frontend_controller_t* session,
                                     const panel_facts_t& panel) {
  feature_inputs_t in;
  in.has_panel = panel.has_panel;
  in.dialog_shown = panel.dialog_shown;
  in.primary_channel = panel.primary_channel;
  in.current_channel = panel.current_channel;
  in.file_manager_view = panel.file_manager_view;
  in.incoming_allowed = panel.incoming_allowed;
  in.recording_setting = panel.recording_setting;
  in.physical_memory = panel.physical_memory;
  // Leaves before recording and keyboard_mode are copied, so without a session both keep their
  // defaults whatever the panel says.
  if (session == nullptr || !panel.has_panel) return in;
  in.has_session = true;
  in.state = session->state();
  const app::capabilities_t peer = session->capability_record();
  in.capabilities = peer.bits;
  in.system_type = peer.os_code;
  const auto words = session->all_permission_states();
  // Bounded by both sizes: surplus words are dropped, and entries without a word keep their
  // default.
  for (std::size_t i = 0; i < words.size() && i < in.permissions.size(); ++i) {
    in.permissions[i] = words[i].value();
  }
  in.recording = panel.recording;
  in.keyboard_mode = panel.keyboard_mode;
  return in;
}

}  // namespace ui
