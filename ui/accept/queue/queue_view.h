#pragma once
// The supporter's queue view: a header (title, create button, a filter
// menu with a search field and one check box per request state) over a
// table of requests that the search text filters and the columns sort,
// with a placeholder while the table is empty. Its owner feeds it the
// requests and hears of the user's choices through the hooks.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "supportqueue/queue_frontend.h"
#include "supportqueue/view_filter.h"
#include "ui/accept/queue/sq_env.h"

namespace ui {

struct queue_view_hooks_t {
  std::function<void()> create_request;
  std::function<void(const QString& text)> text_filter_changed;
  std::function<void(bool state, int type)> status_filter_changed;
  // The request menu of a row, at a global point.
  std::function<void(const QString& request_id, const QPoint& at)> show_menu;
};

class queue_view_t final : public QWidget {
 public:
  using request_ref_t = app::session_queue_frontend_t::request_ref_t;
  enum column_t { column_state = 0, column_name, column_comment, column_device, column_count };
  // The item data that holds a row's state image name and its request id.
  static constexpr int image_role = Qt::UserRole + 1;
  static constexpr int id_role = Qt::UserRole + 2;

  // `filter_flags`: the saved filter's status bits, for the check boxes.
  queue_view_t(sq_env_t env, std::uint32_t filter_flags, queue_view_hooks_t hooks,
               QWidget* parent = nullptr);

  void set_model(std::vector<request_ref_t> model);
  void set_status_filtered(bool filtered) { status_filtered_ = filtered; }
  void reload();
  void filter_content(const QString& text);

  QTableWidget* table() const { return table_; }
  QLabel* placeholder() const { return placeholder_; }
  QLineEdit* search_field() const { return search_; }
  QMenu* filter_menu() const { return menu_.get(); }
  QCheckBox* status_box(int type) const;
  QPushButton* create_button() const { return create_; }
  const std::vector<request_ref_t>& filtered() const { return filtered_; }

 private:
  void add_status_box(const char* key, int type, bool checked);
  void fill_table();
  void update_placeholder();

  sq_env_t env_;
  queue_view_hooks_t hooks_;
  std::vector<request_ref_t> model_;
  std::vector<request_ref_t> filtered_;
  QString search_text_;
  bool status_filtered_ = false;
  QLabel* title_ = nullptr;
  QPushButton* create_ = nullptr;
  QToolButton* menu_button_ = nullptr;
  std::unique_ptr<QMenu> menu_;
  QLineEdit* search_ = nullptr;
  std::vector<QCheckBox*> boxes_;
  QTableWidget* table_ = nullptr;
  QLabel* placeholder_ = nullptr;
};

}  // namespace ui
