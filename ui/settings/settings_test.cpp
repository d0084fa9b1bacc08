// The ui_settings test binary's Qt application.
#include <QApplication>

#include "ui/widgets/qt_app_test_util.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qt_app =
    ::testing::AddGlobalTestEnvironment(new ui::testing::qt_app_environment_t);

}  // namespace

// Every test of the binary runs inside the one application made above, on
// the offscreen platform unless the run asked for another.
TEST(qt_app, the_binary_runs_inside_one_widget_application) {
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  EXPECT_FALSE(QGuiApplication::platformName().isEmpty());
}
