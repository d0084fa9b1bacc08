#pragma once
// The Wake-on-LAN page: the mode (off, every device, a chosen group), the
// group as a list of client ids, whether the network has a sleep proxy,
// and the dark-wake preference (kept; nothing applies it here). The page
// never writes the group itself: it asks the service through the
// frontend's group sync and shows the list again when the setting
// changes. Protected: read-only while the window is locked.

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>
#include <memory>

#include "config/store/config_item.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/table_page.h"

namespace ui {

class wol_page_t : public table_page_t {
 public:
  static constexpr const char* placeholder = "__empty__";
  enum error_t { invalid_id = 0, duplicate_id = 1, not_connected = 2 };

  wol_page_t(const settings_context_t& context, const page_row_t& row);
  ~wol_page_t() override;
  void update_locked_state() override;

  // The alert of an error kind; replaced by tests.
  std::function<void(int kind)> show_error;
  // Whether the network offers a sleep proxy; runs on a thread of its own.
  std::function<bool()> detect_sleep_proxy;

  choice_group_t& mode() { return *mode_; }
  QListWidget* table() const { return table_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* remove_button() const { return remove_; }
  QLabel* wifi_support() const { return wifi_support_; }
  QCheckBox* dark_wake() const { return dark_wake_; }
  // Opens the help page of Wake-on-LAN.
  QToolButton* help_button() const { return help_; }
  bool edit_mode() const { return edit_mode_; }

  // The model's steps, also run by the table's editing.
  void insert_desk();
  bool add_entry(const QString& text);
  void remove_desk();
  // Escape in the new row.
  void cancel_entry();
  // Reads the group again.
  void group_sync();

 protected:
  void build() override;

 private:
  void refresh();
  void update_group();
  void entry_edited(QListWidgetItem* item);
  void error(int kind);

  bool global_ = false;
  bool edit_mode_ = false;
  QStringList rows_;
  std::unique_ptr<choice_group_t> mode_;
  QListWidget* table_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QLabel* info_ = nullptr;
  QToolButton* help_ = nullptr;
  QLabel* wifi_label_ = nullptr;
  QLabel* wifi_support_ = nullptr;
  QCheckBox* dark_wake_ = nullptr;
  std::unique_ptr<config::config_item_t<base::string_t>> group_item_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
