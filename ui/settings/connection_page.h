#pragma once
// The Connection page: direct connections, the local listen port and the
// proxy (none, the system's, or a given server with an optional login).
// The proxy password is never stored by the page nor read back: it goes
// to the service, and a stored login shows a fixed placeholder instead.
// Protected: read-only while the window is locked.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>
#include <vector>

#include "ui/settings/page_controls.h"
#include "ui/settings/table_page.h"

namespace ui {

class connection_page_t : public table_page_t {
 public:
  // Shown for a stored login; never sent as a password.
  static const QString password_placeholder;

  connection_page_t(const settings_context_t& context, const page_row_t& row);
  void update_locked_state() override;

  QCheckBox* allow_direct() const { return allow_direct_; }
  QLineEdit* local_port() const { return local_port_; }
  choice_group_t& proxy_mode() { return *proxy_mode_; }
  QLineEdit* proxy_address() const { return proxy_address_; }
  QLineEdit* proxy_port() const { return proxy_port_; }
  QCheckBox* use_auth() const { return use_auth_; }
  QLineEdit* user() const { return user_; }
  QLineEdit* password() const { return password_; }

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void enable(bool on, const std::vector<QWidget*>& group);
  void mode_clicked(uint32_t mode);
  void port_entered();
  void proxy_entered();
  void login_entered();
  void reconnect();

  QCheckBox* allow_direct_ = nullptr;
  QLineEdit* local_port_ = nullptr;
  std::unique_ptr<choice_group_t> proxy_mode_;
  QLineEdit* proxy_address_ = nullptr;
  QLineEdit* proxy_port_ = nullptr;
  QCheckBox* use_auth_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* local_port_label_ = nullptr;
  QLabel* comment_label_ = nullptr;
  QLabel* proxy_label_ = nullptr;
  QLabel* port_label_ = nullptr;
  QLabel* user_label_ = nullptr;
  QLabel* password_label_ = nullptr;
  std::vector<QWidget*> all_, proxy_group_, auth_group_, disabled_;
};

}  // namespace ui
