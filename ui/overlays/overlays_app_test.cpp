// The ui_overlays test binary's Qt application: on a private X server, so
// that the overlays meet real X windows, offscreen without Xvfb.
#include <QApplication>

#include "ui/widgets/x_app_test_util.h"

// ThreadSanitizer builds: Qt's desktop bus thread hands its events over
// with Qt's own synchronisation, which the sanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6DBus.so\nmutex:libX11.so\n";
}

// Blocks of the desktop bus and fontconfig that live as long as the
// process, as their libraries mean them to (as in the executable).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

[[maybe_unused]] ::testing::Environment* const qt_app =
    ::testing::AddGlobalTestEnvironment(new ui::testing::x_app_environment_t);

}  // namespace

// The X tests need real X windows: with the private server up the
// application runs on it, else (no Xvfb) on the offscreen platform.
TEST(overlays_x_app, the_application_runs_on_the_private_x_server_when_there_is_one) {
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  EXPECT_EQ(QGuiApplication::platformName(), QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")));
}
