// The ui_files test binary's Qt application.
#include <QGuiApplication>

#include "ui/widgets/qt_app_test_util.h"

namespace {

// Runs during static initialisation, so the environment is registered before main starts the
// tests. GoogleTest takes ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const qt_app =
    ::testing::AddGlobalTestEnvironment(new ui::testing::qt_app_environment_t);

TEST(qt_app, the_binary_runs_one_application_on_its_platform) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  const QString wanted = qEnvironmentVariable("QT_QPA_PLATFORM");
  EXPECT_EQ(QGuiApplication::platformName(), wanted.isEmpty() ? QString("offscreen") : wanted);
}

}  // namespace
