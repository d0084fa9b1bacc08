#pragma once
// The settings tests' store: the built-in tables, a policy layer and the
// three settings files on a temporary root, as the frontend of a per-user
// service has them, and a texts table that answers every key with itself.

#include "config/store/file_layer.h"
#include "service/security/security_test_util.h"
#include "ui/settings/settings_context.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::testing {

// Texts whose link table holds the given addresses.
class linked_texts_t : public table_texts_t {
 public:
  linked_texts_t(std::initializer_list<std::pair<const std::string, std::string>> links)
      : links_(links) {}
  base::url_t link(const char* key) override {
    auto it = links_.find(key);
    return it == links_.end() ? base::url_t() : base::url_t(base::string_t(it->second.c_str()));
  }

 private:
  std::map<std::string, std::string> links_;
};

class settings_store_test : public app::test::security_store_test {
 protected:
  // The store and texts of this fixture, linked to a per-user service.
  settings_context_t store_context() {
    settings_context_t context;
    context.provider = &store_;
    context.texts = &texts_;
    context.global_service = [] { return false; };
    return context;
  }
  // What the service writes; this process's store refuses the secret.
  void service_file(const char* key, const std::string& value) {
    auto* file = dynamic_cast<config::config_file_layer_t*>(
        store_.find_layer(config::config_location_service));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write_secret(key, value.c_str()));
  }

  ui::testing::table_texts_t texts_;
};

}  // namespace ui::testing
