#pragma once
// The rows of the system-permissions window: one per permission, with its
// texts, the state the last test gave and whether a change waits for a
// restart; and the start-up reminder's rule.

#include <QString>
#include <vector>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/permission_probe.h"

namespace ui {

enum class permission_state_t { unknown, granted, denied, pending };

struct permission_row_t {
  platform::permission_t type = platform::permission_t::screen_recording;
  const char* name_key = "";
  const char* description_key = "";
  const char* instruction_key = "";
  const char* button_key = "";
  permission_state_t state = permission_state_t::unknown;
  QString status_text;        // empty until the first update
  bool first_status = false;  // the answer of the first test, kept
  bool pending = false;       // never cleared within the process
};

// Screen, input and files, in that order.
std::vector<permission_row_t> permission_rows();

// Tests the row again (a pending row stays pending).
void update_permission_row(permission_row_t& row, platform::i_permission_probe_t& probe,
                           app::i_ui_texts_t& texts);

// The plain settings names the window keeps.
inline constexpr const char* do_not_remind_key = "troubleshooterDoNotShow";
inline constexpr const char* restarted_key = "SystemPermissionTQRestarted";
inline constexpr const char* accessibility_asked_key = "AccessibilityPermsAsked";
inline constexpr const char* disk_warning_key = "kDontShowFDAWarning";

enum class permission_reminder_t {
  none,
  automatic,  // the do-not-remind box shows
  by_user,    // after a restart from the window: no box
};

struct permission_reminder_inputs_t {
  bool installed = false;  // runs as the installed copy
  bool incoming_allowed = false;
  int support_queue_type = 0;  // of a pending support-queue command, 0 for none
};

// The start-up reminder: a restart from the window brings it back (and the
// mark is removed); else the installed copy reminds while the screen is not
// granted, incoming sessions are allowed and the user did not silence it,
// and an accept command of the support queue reminds whatever the box says.
permission_reminder_t permission_reminder(config::config_provider_t* settings,
                                          platform::i_permission_probe_t& probe,
                                          const permission_reminder_inputs_t& inputs);

// Whether any permission a controlled machine needs is missing and the
// window would be worth showing (the reminder keeps its own rule).
bool permission_troubleshooter_wanted(config::config_provider_t* settings,
                                      platform::i_permission_probe_t& probe, bool incoming_allowed);

}  // namespace ui
