#include "ui/shell/fatal_alert.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "base/strings/key_prefix.h"
#include "ui/shell/window_host.h"

namespace ui {

bool show_fatal_alert(const std::string& message, const std::string& detail) {
  if (!display_answers()) return false;
  int argc = 1;
  char name[] = "korvane";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  if (QApplication::instance() == nullptr) application = std::make_unique<QApplication>(argc, argv);
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(base::product_name()),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("fatal_alert"));
  box.setInformativeText(QString::fromStdString(detail));
  box.exec();
  return true;
}

}  // namespace ui
