#pragma once
// The settings tests' store: the built-in tables, a policy layer and the
// three settings files on a temporary root, as the frontend of a per-user
// service has them, and a texts table that answers every key with itself.

#include "service/security/security_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::testing {

class settings_store_test : public app::test::security_store_test {
 protected:
  ui::testing::table_texts_t texts_;
};

}  // namespace ui::testing
