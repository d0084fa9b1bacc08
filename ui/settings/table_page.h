#pragma once
// A row of the settings window's page table (a group header or a page with
// its id, title key, icon, the feature switches that must all be on for it
// to show, and whether it is protected), and the page that answers from its
// row, which every page of the table is.

#include <vector>

#include "ui/settings/settings_page.h"
#include "ui/widgets/client_config.h"

namespace ui {

struct page_row_t {
  bool group = false;
  const char* id = "";
  const char* title_key = "";  // empty for the About group
  const char* icon = "";
  std::vector<client_feature_t> needs;
  bool is_protected = false;
};

// A page of the table whose controls its own page brings: it answers the
// table's title, icon, hidden test and protection and shows its title.
class table_page_t : public settings_page_t {
 public:
  table_page_t(const settings_context_t& context, const page_row_t& row);
  QString page_title() const override;
  QIcon page_icon() const override;
  bool is_hidden() const override;
  bool is_protected() const override { return row_.is_protected; }

 protected:
  void build() override;
  const page_row_t& row() const { return row_; }

 private:
  page_row_t row_;
};

// Hidden unless every switch of `needs` is on.
bool page_hidden_by(const client_config_t& config, const std::vector<client_feature_t>& needs);

}  // namespace ui
