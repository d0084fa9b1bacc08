#pragma once
// The Qt application of a test binary of ui/: made once before the first
// test, offscreen unless QT_QPA_PLATFORM names another platform (the GL
// tests under their own Xvfb use xcb), and a texts table for fakes.
// KORVANE_UI_SCREEN ("1024x768") gives the offscreen screen that size; the
// window walk then also checks that each window lies on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryFile>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/i18n/translation_source.h"

namespace ui::testing {

class qt_app_environment_t : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    configure_screen();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  void configure_screen() {
    const QString size = qEnvironmentVariable("KORVANE_UI_SCREEN");
    const QStringList parts = size.split(QLatin1Char('x'));
    if (parts.size() != 2 || qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen"))
      return;
    config_ = std::make_unique<QTemporaryFile>();
    if (!config_->open()) return;
    config_->write(QStringLiteral("{\"screens\":[{\"name\":\"walk\",\"x\":0,\"y\":0,"
                                  "\"width\":%1,\"height\":%2,\"logicalDpi\":96}]}")
                       .arg(parts[0].toInt())
                       .arg(parts[1].toInt())
                       .toUtf8());
    config_->flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config_->fileName()).toUtf8());
  }

  std::unique_ptr<QTemporaryFile> config_;
  int argc_ = 1;
  char name_[8] = "ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Runs Qt's events until `done` holds or `limit_ms` of real time passed;
// gives `done`'s last answer.
inline bool run_events_until(const std::function<bool()>& done, int limit_ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Answers the keys it holds, and a key nobody knows with the key itself.
class table_texts_t : public app::i_ui_texts_t {
 public:
  explicit table_texts_t(std::map<std::string, std::string> table = {})
      : table_(std::move(table)) {}
  base::string_t translate(const char* key) override {
    auto it = table_.find(key);
    return it == table_.end() ? base::string_t(key) : base::string_t(it->second.c_str());
  }
  base::url_t link(const char*) override { return {}; }
  const base::string_t& language() const override { return language_; }

 private:
  std::map<std::string, std::string> table_;
  base::string_t language_ = "en";
};

}  // namespace ui::testing
