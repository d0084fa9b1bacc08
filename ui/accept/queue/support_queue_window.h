#pragma once
// The frontend's support-queue window, opened from its main menu: the
// queue view over the supporter's request list. Filter toggles go to the
// list and are saved in "tq.session_queue.view.settings"; a row's menu
// offers the request actions; the create button opens the create sheet.

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "supportqueue/queue_list.h"
#include "ui/accept/queue/create_sheet.h"
#include "ui/accept/queue/queue_view.h"
#include "ui/accept/queue/sq_env.h"

namespace ui {

class support_queue_window_t final : public QWidget {
 public:
  explicit support_queue_window_t(sq_env_t env, QWidget* parent = nullptr);
  ~support_queue_window_t() override;

  queue_view_t* view() const { return view_; }
  app::session_queue_list_t& list() { return *list_; }
  create_sheet_t* create_sheet() const { return sheet_.data(); }
  // The request menu of `request_id` (not shown).
  std::unique_ptr<QMenu> request_menu(const QString& request_id);
  void open_create_sheet();

 private:
  void fetched();
  void status_toggled(bool state, int type);

  sq_env_t env_;
  std::unique_ptr<app::session_queue_list_t> list_;
  queue_view_t* view_ = nullptr;
  QPointer<create_sheet_t> sheet_;
};

}  // namespace ui
