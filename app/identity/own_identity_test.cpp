#include "app/identity/own_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "app/telemetry/telemetry_test_util.h"
#include "base/error/exception.h"
#include "config/store/config_location.h"

namespace app {
namespace {

struct counting_listener_t : i_own_identity_listener_t {
  void identity_changed() override { ++calls; }
  int calls = 0;
};

class own_identity_test : public test::telemetry_settings_t {
 protected:
  void set(std::int32_t location, const char* key, const char* value) {
    provider_->set(location, key, value);
  }
  static base::string_t alice() { return "alice"; }
};

TEST_F(own_identity_test, alias_and_display_name_rules) {
  const struct {
    const char* id;
    const char* alias;
    const char* name_show;
    const char* name;
    const char* want_alias;
    const char* want_name;
  } rows[] = {
      {"0", "", "0", "", "-", "alice"},
      {"123456789", "", "1", "custom", "123456789", "alice"},  // only 2 shows the custom name
      {"5", "desk", "2", "custom", "desk", "custom"},
      {
          "5",
          "",
          "2",
          "",
          "5",
          "",
      },  // an empty custom name is shown empty
  };
  for (const auto& row : rows) {
    set(config::config_location_system, "tq.tqnet.id", row.id);
    set(config::config_location_system, "tq.tqnet.alias", row.alias);
    set(config::config_location_user, "tq.privacy.name.show", row.name_show);
    set(config::config_location_user, "tq.privacy.name", row.name);
    own_identity_t identity(nullptr, provider_.get(), nullptr, &alice);
    EXPECT_STREQ(identity.identity().alias.c_str(), row.want_alias) << row.id << row.alias;
    EXPECT_STREQ(identity.identity().display_name.c_str(), row.want_name) << row.name_show;
    EXPECT_FALSE(identity.identity().has_picture());  // no picture source: never a picture
  }
  user_identity_t nobody;
  nobody.alias = "";
  nobody.display_name = "";
  EXPECT_STREQ(own_identity_t::shown_name(nobody).c_str(), "-");
  nobody.client_id = 7;
  EXPECT_STREQ(own_identity_t::shown_name(nobody).c_str(), "7");
}

TEST_F(own_identity_test, changes_rebuild_and_notify_only_after_start) {
  counting_listener_t listener;
  own_identity_t identity(&listener, provider_.get(), nullptr, &alice);
  set(config::config_location_system, "tq.tqnet.alias", "before");
  EXPECT_STREQ(identity.identity().alias.c_str(), "before");
  EXPECT_EQ(listener.calls, 0);
  identity.start();
  EXPECT_EQ(listener.calls, 1);
  set(config::config_location_user, "tq.privacy.trigger", "true");  // nothing else changed
  EXPECT_EQ(listener.calls, 2);
}

TEST_F(own_identity_test, pictures_fall_back_to_the_default) {
  int asked_default = 0;
  auto pictures = [&](std::uint32_t show) -> base::auto_blob_t {
    if (show == 0) {
      ++asked_default;
      return base::auto_blob_t("default", 7);
    }
    if (show == 2) throw base::exception_t("no user.png");
    return base::auto_blob_t("account", 7);
  };
  set(config::config_location_user, "tq.privacy.image.show", "1");
  own_identity_t identity(nullptr, provider_.get(), pictures, &alice);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity.identity().picture.data()), 7),
            "account");
  set(config::config_location_user, "tq.privacy.image.show", "2");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity.identity().picture.data()), 7),
            "default");
  EXPECT_EQ(asked_default, 1);
}

}  // namespace
}  // namespace app
