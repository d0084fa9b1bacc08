#pragma once
// The password sheet's rules over this machine's settings: the strength
// rule of profile passwords, and whether an enabled permission profile of
// `store` already has the password (asked anew on every check).

#include "config/store/config_provider.h"
#include "ui/widgets/password_sheet.h"

namespace ui {

password_rules_t profile_password_rules(config::config_provider_t& store);

}  // namespace ui
