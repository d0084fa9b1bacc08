#pragma once
// The Recording page: whether the sessions this computer accepts and those
// it opens are recorded by themselves, and the folder the recordings go
// to; the folder's path text opens a recording for playback.

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "ui/settings/page_controls.h"
#include "ui/settings/table_page.h"

namespace ui {

class recording_page_t : public table_page_t {
 public:
  recording_page_t(const settings_context_t& context, const page_row_t& row);
  void update_locked_state() override;

  // The folder panel, replaced by tests. A recording chosen there plays in
  // the context's player.
  path_chooser_t chooser;

  QCheckBox* autostart_incoming() const { return autostart_incoming_; }
  QCheckBox* autostart_outgoing() const { return autostart_outgoing_; }
  QRadioButton* default_path() const { return default_path_; }
  QRadioButton* custom_path() const { return custom_path_; }
  QPushButton* choose() const { return choose_; }
  // The path as an underlined link.
  QPushButton* path_link() const { return path_link_; }

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;

 private:
  void check_state();
  void update_path();
  void open_folder(QWidget* sender);

  QCheckBox* autostart_incoming_ = nullptr;
  QCheckBox* autostart_outgoing_ = nullptr;
  QRadioButton* default_path_ = nullptr;
  QRadioButton* custom_path_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* path_link_ = nullptr;
};

}  // namespace ui
