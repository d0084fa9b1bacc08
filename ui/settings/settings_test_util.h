#pragma once
// The settings tests' store: the built-in tables, a policy layer and the
// three settings files on a temporary root, as the frontend of a per-user
// service has them, and a texts table that answers every key with itself.

#include "service/security/security_test_util.h"
#include "ui/settings/settings_context.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::testing {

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

  ui::testing::table_texts_t texts_;
};

}  // namespace ui::testing
