#include "session/incoming/platform_answers.h"

#include "platform/whiteboard_support.h"
#include "protocol/records/permission.h"

namespace app {

bool app_platform_answers_t::supports(std::uint32_t permission) {
  switch (permission) {
    case permission_input:
      return app_->supports_input();
    case permission_clipboard:
      return app_->supports_clipboard();
    case permission_file_manager:
      return app_->supports_file_manager();
    case permission_lock_desk:
      return app_->supports_lock_desk();
    case permission_whiteboard:
      // The super-user's overlay never draws (whiteboard_support.h).
      return app_->supports_whiteboard() && platform::whiteboard_available();
    case permission_vpn:
      return app_->supports_vpn();
    default:
      return false;
  }
}

}  // namespace app
