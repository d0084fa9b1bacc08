#include "ui/settings/table_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

bool page_hidden_by(const client_config_t& config, const std::vector<client_feature_t>& needs) {
  for (client_feature_t feature : needs) {
    if (!config.allows(feature)) return true;
  }
  return false;
}

table_page_t::table_page_t(const settings_context_t& context, const page_row_t& row)
    : settings_page_t(context), row_(row) {}

QString table_page_t::page_title() const { return ui_text(*context().texts, row_.title_key); }

QIcon table_page_t::page_icon() const { return QIcon::fromTheme(QString::fromLatin1(row_.icon)); }

bool table_page_t::is_hidden() const {
  return page_hidden_by(client_config_t(context().provider), row_.needs);
}

void table_page_t::build() {
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(page_title(), this);
  title->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(title);
  layout->addStretch(1);
}

}  // namespace ui
