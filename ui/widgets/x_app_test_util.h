#pragma once
// The Qt application of a test binary whose tests meet real X windows: on a
// private X server (Xvfb) when there is one, else offscreen.

#include <gtest/gtest.h>

#include <memory>

#include "platform/xvfb_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::testing {

class x_app_environment_t : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<platform::test::xvfb_server_t>("1024x768x24");
    if (server_->running()) qputenv("QT_QPA_PLATFORM", "xcb");
    app_.SetUp();
  }
  void TearDown() override {
    app_.TearDown();
    server_.reset();
  }

 private:
  std::unique_ptr<platform::test::xvfb_server_t> server_;
  qt_app_environment_t app_;
};

}  // namespace ui::testing
