// The ui_accept test binary's Qt application.
#include "ui/widgets/qt_app_test_util.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qt_app =
    ::testing::AddGlobalTestEnvironment(new ui::testing::qt_app_environment_t);

}  // namespace
