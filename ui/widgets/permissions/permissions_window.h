#pragma once
// The system-permissions window: a floating panel listing what the machine
// grants (screen, input, files), each row with a button that tests again
// and, while the permission is missing, opens the help page; a restart
// where a change takes effect only after one; a reset of the window's own
// marks; and, when it opens by itself at start-up, a box that silences it.
// Closing only hides it. Main thread only.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <functional>
#include <vector>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/permission_probe.h"
#include "ui/widgets/permissions/permission_rows.h"

namespace ui {

struct permissions_window_hooks_t {
  // Opens a link outside the program (xdg-open by default).
  std::function<void(const QUrl&)> open_url;
  // Quits and starts the program again.
  std::function<void()> restart;
  // Forgets the system's privacy decisions; this system keeps none.
  std::function<bool()> reset_privacy;
};

class permissions_window_t : public QDialog {
 public:
  // `settings` may be null (nothing is kept).
  permissions_window_t(app::i_ui_texts_t& texts, platform::i_permission_probe_t& probe,
                       config::config_provider_t* settings, permissions_window_hooks_t hooks,
                       QWidget* parent = nullptr);

  // Set before it shows: the user asked (no do-not-remind box).
  void set_triggered_by_user(bool by_user);
  bool triggered_by_user() const { return by_user_; }
  // Tests every row again and shows the states, keeping the selected row.
  void refresh();

  const std::vector<permission_row_t>& rows() const { return rows_; }
  QPushButton* row_button(platform::permission_t type) const;
  QPushButton* restart_button(platform::permission_t type) const;
  QLabel* status_label(platform::permission_t type) const;
  QCheckBox* do_not_remind() const { return check_box_; }
  QPushButton* reset_button() const { return reset_; }
  QPushButton* close_button() const { return close_; }
  QListWidget* list() const { return list_; }
  QLabel* instruction() const { return instruction_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct row_widgets_t {
    QLabel* name = nullptr;
    QLabel* description = nullptr;
    QLabel* status = nullptr;
    QLabel* status_icon = nullptr;
    QPushButton* button = nullptr;
    QPushButton* restart = nullptr;
  };

  int index_of(platform::permission_t type) const;
  void show_rows();
  void row_selected();
  void open_settings(platform::permission_t type);
  void restart_app();
  void reset();

  app::i_ui_texts_t& texts_;
  platform::i_permission_probe_t& probe_;
  config::config_provider_t* settings_;
  permissions_window_hooks_t hooks_;
  std::vector<permission_row_t> rows_;
  std::vector<row_widgets_t> widgets_;
  int selected_ = 0;
  bool by_user_ = false;
  QListWidget* list_ = nullptr;
  QLabel* instruction_ = nullptr;
  QCheckBox* check_box_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* close_ = nullptr;
};

// The help page of the permissions, from the link table.
QUrl permissions_help_url(app::i_ui_texts_t& texts);

}  // namespace ui
