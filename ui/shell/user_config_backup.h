#pragma once
// The frontend's guard of the address book in "user.conf": before the
// frontend starts, a "user.conf" that lost its roster entries ("tq.roster.
// items..." lines) while its backup ("user.conf.bak") still has them gets
// those lines back, and only those: whatever else changed since the backup
// stays. Otherwise the backup is refreshed from "user.conf". Nothing is
// done for a copy that is not the installed one, or for group id 0.

#include <string>

namespace ui {

enum class backup_outcome_t {
  skipped,    // not installed, root's group, or no user.conf
  refreshed,  // the backup is a fresh copy of user.conf
  restored,   // user.conf got its roster lines back from the backup
  failed,
};

backup_outcome_t back_up_user_config(const std::string& user_conf, bool installed,
                                     unsigned real_gid);

}  // namespace ui
