#include "ui/settings/password_rules.h"

#include "service/security/permission_profiles.h"
#include "service/security/profile_passwords.h"

namespace ui {

password_rules_t profile_password_rules(config::config_provider_t& store) {
  password_rules_t rules;
  rules.rate = [](const std::string& password, double& score) {
    base::string_t text(password.c_str());
    const bool accepted = app::check_password_strength(text, &score);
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
