#pragma once
// The names of the session permissions: the key segment of each in the
// profile settings, the older setting that held it before profiles
// existed, and its text in log lines.

#include <cstdint>

#include "protocol/records/permission.h"

namespace app {

// The key segment of a permission in every profile setting ("input", ...);
// null above 16.
const char* permission_name(uint32_t id);
// The setting that held the permission before profiles existed, without
// "tq.security." ("control_input", ...); null for sas,
// modify_forbidden_windows and ids above 16.
const char* permission_legacy_name(uint32_t id);
// The text of a permission in log lines; "ERROR" above 16 (negative ids
// included).
const char* permission_log_name(int32_t id);

}  // namespace app
