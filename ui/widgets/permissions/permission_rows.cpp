#include "ui/widgets/permissions/permission_rows.h"

#include "ui/widgets/ui_defaults.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

permission_row_t row_of(platform::permission_t type, const char* name, const char* description,
                        const char* instruction, const char* button) {
  permission_row_t row;
  row.type = type;
  row.name_key = name;
  row.description_key = description;
  row.instruction_key = instruction;
  row.button_key = button;
  return row;
}

}  // namespace

std::vector<permission_row_t> permission_rows() {
  using platform::permission_t;
  return {
      row_of(permission_t::screen_recording, "tq.system_permissions.screen_recording.title",
             "tq.system_permissions.screen_recording.description",
             "tq.system_permissions.screen_recording.instruction",
             "tq.system_permissions.btn.open_screen_recording_prefs"),
      row_of(permission_t::accessibility, "tq.system_permissions.accessibility.title",
             "tq.system_permissions.accessibility.description",
             "tq.system_permissions.accessibility.instruction",
             "tq.system_permissions.btn.open_accessibility_prefs"),
      row_of(permission_t::full_disk_access, "tq.system_permissions.full_disk_access.title",
             "tq.system_permissions.full_disk_access.description",
             "tq.system_permissions.full_disk_access.instruction",
             "tq.system_permissions.btn.open_full_disk_access_prefs"),
  };
}

void update_permission_row(permission_row_t& row, platform::i_permission_probe_t& probe,
                           app::i_ui_texts_t& texts) {
  if (row.pending) {
    row.state = permission_state_t::pending;
    row.status_text = ui_text(texts, "tq.system_permissions.pending");
    return;
  }
  const bool granted = probe.granted(row.type);
  if (row.status_text.isEmpty()) row.first_status = granted;
  row.state = granted ? permission_state_t::granted : permission_state_t::denied;
  row.status_text =
      ui_text(texts, granted ? "tq.system_permissions.granted" : "tq.system_permissions.denied");
}

permission_reminder_t permission_reminder(config::config_provider_t* settings,
                                          platform::i_permission_probe_t& probe,
                                          const permission_reminder_inputs_t& inputs) {
  if (read_ui_default(settings, restarted_key)) {
    remove_ui_default(settings, restarted_key);
    return permission_reminder_t::by_user;
  }
  const bool screen = probe.granted(platform::permission_t::screen_recording);
  if (inputs.installed && !read_ui_default(settings, do_not_remind_key) && !screen &&
      inputs.incoming_allowed)
    return permission_reminder_t::automatic;
  if (inputs.support_queue_type == 2 && !screen) return permission_reminder_t::automatic;
  return permission_reminder_t::none;
}

bool permission_troubleshooter_wanted(config::config_provider_t* settings,
                                      platform::i_permission_probe_t& probe,
                                      bool incoming_allowed) {
  const bool missing = !probe.granted(platform::permission_t::accessibility) ||
                       !probe.granted(platform::permission_t::screen_recording);
  return missing && incoming_allowed && !read_ui_default(settings, do_not_remind_key);
}

}  // namespace ui
