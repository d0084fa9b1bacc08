#include "ui/settings/account_window.h"

#include <QVBoxLayout>

#include "ui/settings/page_table.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
const page_row_t& account_row() {
  for (const page_row_t& row : settings_page_rows()) {
    if (std::string_view(row.id) == "tq.settings.account") return row;
  }
  static const page_row_t fallback = [] {
    page_row_t row;
    row.id = "tq.settings.account";
    row.title_key = "tq.account.title";
    return row;
  }();
  return fallback;
}
}  // namespace

account_window_t::account_window_t(const settings_context_t& context, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("account_window"));
  setWindowTitle(ui_text(*context.texts, "tq.account.title"));
  page_ = new account_page_t(context, account_row());
  page_->load();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(page_);
  // A sheet keeps the size of its content.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void account_window_t::open_for(bool open_address_book_on_login) {
  page_->set_stand_alone(open_address_book_on_login, [this] { QDialog::done(QDialog::Rejected); });
  show();
  raise();
  activateWindow();
}

// Escape and the window's close button: the page decides.
void account_window_t::reject() { page_->cancel(); }

}  // namespace ui
