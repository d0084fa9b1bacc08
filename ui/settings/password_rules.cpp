#include "ui/settings/password_rules.h"

#include "service/security/common_passwords.h"
#include "service/security/permission_profiles.h"
#include "service/security/profile_passwords.h"

namespace ui {

password_rules_t profile_password_rules(config::config_provider_t& store) {
  password_rules_t rules;
  // Read once, as the sheet's rules are made.
  rules.rate = [common = app::common_passwords_t::read(app::common_passwords_t::shipped_path())](
                   const std::string& password, double& score) {
    base::string_t text(password.c_str());
    const bool accepted = app::check_password_strength(text, common, &score);
    text.wipe();
    return accepted;
  };
  rules.in_use = [&store](const std::string& password) {
    base::string_t text(password.c_str());
    app::permission_profiles_t profiles(&store);
    const bool used = profiles.is_password_in_use(text);
    text.wipe();
    return used;
  };
  return rules;
}

}  // namespace ui
