#include "ui/widgets/password_sheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

password_sheet_t::password_sheet_t(app::i_ui_texts_t& texts, password_rules_t rules,
                                   QWidget* parent)
    : QDialog(parent, Qt::Sheet),
      texts_(texts),
      rules_(std::move(rules)),
      first_(new password_input_t),
      confirm_(new QLineEdit),
      info_(new QLabel),
      change_(new QPushButton(ui_text(texts, "tq.cfg.sec.password_change"))),
      cancel_(new QPushButton(ui_text(texts, "tq.cfg.sec.password_cancel_btn"))) {
  setWindowModality(Qt::WindowModal);
  confirm_->setEchoMode(QLineEdit::Password);
  info_->setWordWrap(true);
  info_->setMinimumHeight(24);
  auto* form = new QFormLayout;
  form->addRow(ui_text(texts, "tq.cfg.sec.access.passwd"), first_);
  form->addRow(ui_text(texts, "tq.cfg.sec.access.conf_passwd"), confirm_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(change_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(info_);
  layout->addLayout(row);
  confirm_->setEnabled(false);
  change_->setEnabled(false);
  change_->setDefault(true);
  show_info(info_none, "");
  first_->field()->installEventFilter(this);
  connect(first_->field(), &QLineEdit::textChanged, this, [this] { check_first(); });
  connect(confirm_, &QLineEdit::textChanged, this, [this] { check_confirmation(); });
  connect(change_, &QPushButton::clicked, this, [this] { change(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (cancelled) cancelled();
  });
}

void password_sheet_t::show_info(info_t kind, const char* key) {
  static const char* const styles[] = {"", "background-color: #3cb44b;",
                                       "background-color: #ffe119;",
                                       "background-color: #e6194b; color: white;"};
  info_kind_ = kind;
  info_->setStyleSheet(QString::fromLatin1(styles[kind]));
  info_->setText(kind == info_none ? QString() : ui_text(texts_, key));
}

void password_sheet_t::check_first() {
  change_->setEnabled(false);
  checked_ = first_->text();
  const std::string password = checked_.toStdString();
  double score = 0;
  const bool accepted = rules_.rate && rules_.rate(password, score);
  weak_ = !accepted;
  if (accepted) {
    if (password.size() >= 10 && score > 30) {
      show_info(info_ok, "tq.cfg.sec.strength.safe");
    } else {
      show_info(info_warning, "tq.cfg.sec.strength.medium");
    }
  } else if (!password.empty()) {
    show_info(info_error, "tq.cfg.sec.strength.weak");
  } else {
    show_info(info_none, "");
  }
  if (!password.empty() && rules_.in_use && rules_.in_use(password)) {
    show_info(info_error, "tq.cfg.sec.strength.already_in_use");
    change_->setEnabled(false);
    confirm_->setEnabled(false);
    // Refused like a weak one: Return and Tab keep the first field.
    weak_ = true;
    return;
  }
  confirm_->setEnabled(!weak_);
}

void password_sheet_t::check_confirmation() {
  // Once confirming has begun the first entry stays as it is.
  first_->field()->setEnabled(false);
  if (checked_ == confirm_->text()) {
    show_info(info_none, "");
    change_->setEnabled(true);
    return;
  }
  if (!confirm_->text().isEmpty()) show_info(info_error, "tq.cfg.sec.access.not_matching");
  change_->setEnabled(false);
}

bool password_sheet_t::eventFilter(QObject* watched, QEvent* event) {
  if (watched == first_->field() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
      check_first();
      if (!weak_) {
        confirm_->setFocus();
        first_->field()->setEnabled(false);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void password_sheet_t::change() {
  if (!change_->isEnabled()) return;
  change_->setEnabled(false);
  show_info(info_ok, "tq.cfg.sec.password_updated");
  const QString password = first_->text();
  QTimer::singleShot(delay_ms_, this, [this, password] {
    if (changed) changed(password);
  });
}

}  // namespace ui
