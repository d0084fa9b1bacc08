#pragma once
// The view that waits until a request is ready (its requester accepted)
// and then offers to connect to the requester's machine.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "ui/accept/queue/sq_bridges.h"
#include "ui/accept/queue/sq_env.h"

namespace ui {

class wait_view_t final : public QDialog {
 public:
  wait_view_t(sq_env_t env, const QString& request_id, QWidget* parent = nullptr);
  ~wait_view_t() override;

  void on_update();
  void connect_to_request();

  QLabel* title_label() const { return title_; }
  QLabel* message_label() const { return message_; }
  QLabel* scheduled_label() const { return scheduled_; }
  QPushButton* connect_button() const { return connect_; }

 private:
  sq_env_t env_;
  base::string_t request_id_;
  std::unique_ptr<sq_change_bridge_t> bridge_;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* scheduled_ = nullptr;
  QPushButton* connect_ = nullptr;
};

}  // namespace ui
