#pragma once
// The settings window: on the left the list of group headers and page
// rows, on the right the shown page in a vertical scroll area, and the
// unlock item in the window's toolbar. Each time the window shows, every
// page is made anew, the window locks again and shows its default page.
// While it is linked to the system-wide service the protected pages stay
// read-only until an administrator unlocks the window through the
// privileged helper, which then writes their changes too; with a per-user
// service nothing is ever locked.
// Main thread only.

#include <QAction>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/settings/page_table.h"
#include "ui/settings/settings_context.h"

namespace ui {

class settings_window_t : public QMainWindow {
 public:
  static constexpr const char* unlock_item_id = "tq.settings.toolbar.unlock";

  explicit settings_window_t(settings_context_t context, QWidget* parent = nullptr);
  ~settings_window_t() override;

  // Makes every page anew and fills the list.
  void load_all_panels();
  // False (nothing changes) for an id that is not listed.
  bool select_panel(const std::string& id);
  bool is_locked() const;
  void set_locked(bool locked) { locked_ = locked; }
  // The unlock item's action: asks the helper; a granted answer unlocks.
  void request_authorization();
  // Unlocks if needed, shows the Permissions page and opens the password of
  // the unattended-access profile.
  void show_change_password_dialog();
  // Shows the General page, which holds the telemetry consent.
  void show_telemetry_contest();
  bool is_pre_forced_login() const;

  // The listed pages by id.
  const std::map<std::string, settings_page_t*>& panels() const { return panels_; }
  settings_page_t* selected_panel() const { return selected_; }
  std::string selected_panel_id() const { return selected_id_; }
  QListWidget* list() const { return list_; }
  QToolBar* toolbar() const { return toolbar_; }
  // The unlock item while it shows; null otherwise.
  QAction* unlock_item() const;
  // Waiting for the helper's answer.
  bool authorization_pending() const { return pending_ != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct pending_t;
  void rebuild_toolbar();
  // The protected files take no more writes from here.
  void lock_writes();
  void row_selected();
  void authorization_answered(bool granted);

  settings_context_t context_;
  QToolBar* toolbar_;
  QSplitter* splitter_;
  QListWidget* list_;
  QScrollArea* scroll_;
  std::vector<std::unique_ptr<settings_page_t>> pages_;
  std::map<std::string, settings_page_t*> panels_;
  // The shown page stays alive until the next selection replaces it.
  std::unique_ptr<settings_page_t> shown_;
  settings_page_t* selected_ = nullptr;
  std::string selected_id_;
  bool locked_ = true;
  bool skip_notification_ = false;
  std::shared_ptr<pending_t> pending_;
  std::function<void()> after_unlock_;
};

}  // namespace ui
