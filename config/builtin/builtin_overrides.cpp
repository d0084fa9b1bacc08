#include "config/builtin/builtin_overrides.h"

#include "base/strings/key_prefix.h"

namespace config {

namespace {

// "tq.features.wallpaper=false" stands twice; the later line wins, with the
// same value.
const char k_overrides[] = R"text(
tq.security.permission_profiles.define._default=_default
tq.security.permission_profiles._default.permissions.modify_forbidden_windows=0
tq.security.permission_profiles._default.enabled=1
tq.security.permission_profiles.define._full_access=_full_access
tq.security.permission_profiles._full_access.permissions.audio=1
tq.security.permission_profiles._full_access.permissions.input=1
tq.security.permission_profiles._full_access.permissions.clipboard=1
tq.security.permission_profiles._full_access.permissions.clipboard_files=1
tq.security.permission_profiles._full_access.permissions.block_input=1
tq.security.permission_profiles._full_access.permissions.sas=1
tq.security.permission_profiles._full_access.permissions.restart=1
tq.security.permission_profiles._full_access.permissions.file_manager=1
tq.security.permission_profiles._full_access.permissions.lock_desk=1
tq.security.permission_profiles._full_access.permissions.sysinfo=1
tq.security.permission_profiles._full_access.permissions.whiteboard=1
tq.security.permission_profiles._full_access.permissions.tcp_tunnel=1
tq.security.permission_profiles._full_access.permissions.vpn=1
tq.security.permission_profiles._full_access.permissions.user_pointer=1
tq.security.permission_profiles._full_access.permissions.privacy_feature=1
tq.security.permission_profiles._full_access.permissions.record_session=1
tq.security.permission_profiles._full_access.permissions.modify_forbidden_windows=0
tq.security.permission_profiles._full_access.changeable_in_accept_window.audio=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.input=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.clipboard=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.clipboard_files=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.block_input=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.sas=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.restart=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.file_manager=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.lock_desk=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.sysinfo=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.whiteboard=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.tcp_tunnel=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.vpn=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.user_pointer=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.privacy_feature=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.record_session=1
tq.security.permission_profiles._full_access.changeable_in_accept_window.modify_forbidden_windows=1
tq.security.permission_profiles._full_access.show_in_accept_window=1
tq.security.permission_profiles.define._screen_sharing=_screen_sharing
tq.security.permission_profiles._screen_sharing.permissions.audio=0
tq.security.permission_profiles._screen_sharing.permissions.input=0
tq.security.permission_profiles._screen_sharing.permissions.clipboard=0
tq.security.permission_profiles._screen_sharing.permissions.clipboard_files=0
tq.security.permission_profiles._screen_sharing.permissions.block_input=0
tq.security.permission_profiles._screen_sharing.permissions.sas=0
tq.security.permission_profiles._screen_sharing.permissions.restart=0
tq.security.permission_profiles._screen_sharing.permissions.file_manager=0
tq.security.permission_profiles._screen_sharing.permissions.lock_desk=0
tq.security.permission_profiles._screen_sharing.permissions.sysinfo=0
tq.security.permission_profiles._screen_sharing.permissions.whiteboard=0
tq.security.permission_profiles._screen_sharing.permissions.tcp_tunnel=0
tq.security.permission_profiles._screen_sharing.permissions.vpn=0
tq.security.permission_profiles._screen_sharing.permissions.user_pointer=0
tq.security.permission_profiles._screen_sharing.permissions.privacy_feature=0
tq.security.permission_profiles._screen_sharing.permissions.record_session=0
tq.security.permission_profiles._screen_sharing.permissions.modify_forbidden_windows=0
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.audio=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.input=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.clipboard=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.clipboard_files=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.block_input=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.sas=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.restart=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.file_manager=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.lock_desk=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.sysinfo=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.whiteboard=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.tcp_tunnel=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.vpn=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.user_pointer=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.privacy_feature=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.record_session=1
tq.security.permission_profiles._screen_sharing.changeable_in_accept_window.modify_forbidden_windows=1
tq.security.permission_profiles._screen_sharing.show_in_accept_window=1
tq.security.permission_profiles.define._unattended_access=_unattended_access
tq.security.permission_profiles._unattended_access.permissions.modify_forbidden_windows=0
tq.features.whisper=false
tq.features.wallpaper=false
tq.features.screen_keyboard=false
tq.features.session_invitation.send=false
tq.features.session_invitation.receive=false
tq.features.wallpaper=false
tq.features.hub=false
tq.features.screen_recording=false
tq.session_queue.create=1
tq.session_queue.help_button=0
tq.session_queue.help_button.text=
tq.session_queue.init=0
tq.session_queue.register_queues=
tq.session_queue.register_user_queue=0
tq.session_queue.scheduled=1
)text";

}  // namespace

builtin_text_t config_builtin_overrides() {
  return builtin_text_t(std::string_view(k_overrides, sizeof k_overrides - 1), base::key_prefix());
}

}  // namespace config
