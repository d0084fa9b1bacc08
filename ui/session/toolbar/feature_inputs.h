#pragma once
// The snapshot the feature answers look at, read from the session as the
// window has it and from what the panel knows of itself. Main thread.

#include "session/outgoing/session_interfaces.h"
#include "ui/session/toolbar/feature_availability.h"

namespace ui {

// What only the panel and the program know.
struct panel_facts_t {
  bool has_panel = true;
  bool dialog_shown = false;
  std::int32_t primary_channel = -1;
  std::int32_t current_channel = -1;
  bool file_manager_view = false;
  // The build allows incoming sessions; "tq.features.sess_record" is on.
  bool incoming_allowed = false;
  bool recording_setting = false;
  // The session's recording runs, as its recording indicator last said.
  bool recording = false;
  // The session's keyboard mode, as its keyboard menu last set it.
  std::uint32_t keyboard_mode = 0;
  std::uint64_t physical_memory = 0;
};

// Null `session`: the answers of a panel without a session. Reads only
// what the session guards itself (state, capabilities, permission words),
// so the main thread may ask while the session runs.
feature_inputs_t feature_inputs_from(app::frontend_controller_t* session,
                                     const panel_facts_t& panel);

}  // namespace ui
