#include "ui/session/panel/terminal_user_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

QString text_of(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

base::string_t string_of(const QString& text) { return base::string_t(text.toUtf8().constData()); }

}  // namespace

QString terminal_display_name(app::i_ui_texts_t& texts, const QString& name, bool console_active) {
  const QString console = ui_text(texts, "tq.dlg.terminal.console");
  if (!name.isEmpty()) return console_active ? name + " (" + console + ")" : name;
  return console + " (" +
         ui_text(texts, console_active ? "tq.dlg.terminal.console.active"
                                       : "tq.dlg.terminal.console.inactive") +
         ")";
}

terminal_user_dialog_t::terminal_user_dialog_t(app::i_ui_texts_t& texts,
                                               std::vector<app::terminal_user_t> users,
                                               std::uint32_t error_type,
                                               const app::terminal_user_t& current,
                                               handler_t handler, QWidget* parent)
    : QDialog(parent, Qt::Sheet),
      texts_(texts),
      users_(std::move(users)),
      handler_(std::move(handler)),
      error_(new QLabel),
      connect_(new QPushButton(ui_text(texts, "tq.dlg.connect"))),
      cancel_(new QPushButton(ui_text(texts, "tq.dlg.cancel"))) {
  setWindowModality(Qt::WindowModal);
  auto* title = new QLabel(ui_text(texts, "tq.dlg.terminal.title"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(error_);
  layout->addWidget(new QLabel(ui_text(texts, "tq.dlg.terminal.users_logged_on")));
  static const char* const errors[] = {"", "tq.dlg.terminal.error.user_invalid",
                                       "tq.dlg.terminal.error.user_ambiguous",
                                       "tq.dlg.terminal.error.user_logged_off"};
  if (error_type >= 1 && error_type <= 3) {
    error_->setWordWrap(true);
    error_->setText(
        format_ui_text(texts, "tq.dlg.terminal.error.text", {ui_text(texts, errors[error_type])}));
  } else {
    error_->hide();
  }
  list_layout_ = std::any_of(users_.begin(), users_.end(), [](const app::terminal_user_t& u) {
    return (u.console_flag() & terminal_flag_listed) != 0;
  });
  if (list_layout_) {
    combo_ = new QComboBox;
    combo_->setEditable(true);
    layout->addWidget(combo_);
    fill_list(current);
  } else {
    console_ = new QRadioButton(ui_text(texts, "tq.dlg.terminal.console"));
    account_ = new QRadioButton(ui_text(texts, "tq.dlg.terminal.user"));
    account_field_ = new QLineEdit;
    console_->setChecked(true);
    layout->addWidget(console_);
    layout->addWidget(account_);
    layout->addWidget(account_field_);
    for (QRadioButton* choice : {console_, account_}) {
      connect(choice, &QRadioButton::toggled, this, [this] { choices_changed(); });
    }
    connect(account_field_, &QLineEdit::textChanged, this,
            [this] { connect_->setEnabled(!account_field_->text().isEmpty()); });
    choices_changed();
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(connect_);
  layout->addLayout(row);
  connect_->setDefault(true);
  connect(connect_, &QPushButton::clicked, this, [this] { press(6); });
  connect(cancel_, &QPushButton::clicked, this, [this] { press(1); });
}

void terminal_user_dialog_t::fill_list(const app::terminal_user_t& current) {
  std::vector<app::terminal_user_t> sorted = users_;
  std::sort(sorted.begin(), sorted.end());
  QString preselected = text_of(current.qualified_name());
  if (preselected.isEmpty()) preselected = ui_text(texts_, "tq.dlg.terminal.other_user");
  bool console_active = false;
  bool listed_preselected = false;
  for (const app::terminal_user_t& user : sorted) {
    if ((user.console_flag() & terminal_flag_listed) == 0) continue;
    const bool active = (user.console_flag() & terminal_flag_console) != 0;
    const QString entry = terminal_display_name(texts_, text_of(user.qualified_name()), active);
    combo_->addItem(entry);
    console_active = console_active || active;
    listed_preselected = listed_preselected || entry == preselected;
  }
  combo_->insertItem(0, terminal_display_name(texts_, QString(), console_active));
  // The preselected user once, at the top.
  if (listed_preselected) combo_->removeItem(combo_->findText(preselected));
  combo_->insertItem(0, preselected);
  combo_->setCurrentIndex(0);
}

void terminal_user_dialog_t::choices_changed() {
  account_field_->setEnabled(account_->isChecked());
  connect_->setEnabled(console_->isChecked() || !account_field_->text().isEmpty());
}

void terminal_user_dialog_t::press(std::uint32_t button) {
  // One answer per dialog.
  if (!handler_) return;
  handler_t handler = std::move(handler_);
  handler_ = nullptr;
  app::terminal_user_t chosen;
  if (button == 6) {
    if (list_layout_) {
      const QString text = combo_->currentText();
      if (text == terminal_display_name(texts_, QString(), true) ||
          text == terminal_display_name(texts_, QString(), false)) {
        chosen.set_console_flag(terminal_flag_console);
      } else {
        chosen.set_qualified_name(string_of(text));
      }
    } else if (console_->isChecked()) {
      chosen.set_console_flag(terminal_flag_console);
    } else {
      chosen.set_qualified_name(string_of(account_field_->text()));
    }
    for (const app::terminal_user_t& listed : users_) {
      if (listed.qualified_name() == chosen.qualified_name()) {
        handler(button, listed);
        return;
      }
    }
  }
  handler(button, chosen);
}

}  // namespace ui
