#pragma once
// The Display page: the defaults outgoing sessions show the remote screen
// with (quality, remote cursor, following, view mode, edge scrolling) and
// whether they are remembered per peer. Written to "user.conf".

#include <QCheckBox>
#include <QGroupBox>
#include <memory>

#include "ui/settings/page_controls.h"
#include "ui/settings/table_page.h"

namespace ui {

class display_page_t : public table_page_t {
 public:
  display_page_t(const settings_context_t& context, const page_row_t& row);

  choice_group_t& quality() { return *quality_; }
  choice_group_t& cursor() { return *cursor_; }
  choice_group_t& view_mode() { return *view_mode_; }
  QCheckBox* follow_cursor() const { return follow_cursor_; }
  QCheckBox* follow_focus() const { return follow_focus_; }
  QCheckBox* edge_scroll() const { return edge_scroll_; }
  QRadioButton* default_settings() const { return default_settings_; }
  QRadioButton* remember_settings() const { return remember_settings_; }

 protected:
  void build() override;

 private:
  void update_settings();

  std::unique_ptr<choice_group_t> quality_, cursor_, view_mode_;
  QCheckBox* follow_cursor_ = nullptr;
  QCheckBox* follow_focus_ = nullptr;
  QCheckBox* edge_scroll_ = nullptr;
  QRadioButton* default_settings_ = nullptr;
  QRadioButton* remember_settings_ = nullptr;
};

}  // namespace ui
