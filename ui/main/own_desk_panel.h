#pragma once
// The upper section of the connection panel: how others reach this
// machine. The own id (grouped for reading; a click copies it, the
// context menu copies it, copies or mails an invitation and opens the
// alias sheet) and alias, the help link, a warning when the password is
// preset, a warning button when the desktop withholds screen or input,
// the support-queue request button and a branded build's powered-by line.
// Without incoming connections the help, password and menu are gone.
// Main thread only; refresh_identity_later() may be called from any thread.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "base/logging/logger.h"
#include "protocol/records/user_identity.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace app {
class i_ui_texts_t;
}  // namespace app

namespace config {
class config_provider_t;
}  // namespace config

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

class client_config_t;
class link_button_t;

// The identity as the panel shows it; made once from the raw identity.
class own_user_t {
 public:
  explicit own_user_t(const app::user_identity_t& raw);

  bool is_verified() const { return verified_; }
  std::uint64_t cid() const { return cid_; }
  // The alias when it holds "@", else empty.
  const QString& alias() const { return alias_; }
  // The alias, else the id, else "-".
  const QString& address() const { return address_; }
  // Blanks between groups of three from 1 000 000 on.
  const QString& formatted_cid() const { return formatted_; }

 private:
  bool verified_;
  std::uint64_t cid_;
  QString alias_;
  QString address_;
  QString formatted_;
};

class own_desk_panel_t : public QWidget {
 public:
  struct hooks_t {
    std::function<app::user_identity_t()> identity;
    // The access password comes preset by policy.
    std::function<bool()> password_preset;
    // Both the screen and the input permission are granted.
    std::function<bool()> permissions_granted;
    std::function<void()> show_permissions;
    // The support queue's component offers its help button.
    std::function<bool()> support_button_enabled;
    std::function<void()> request_support;
    std::function<void()> choose_alias;
    // This is the installed copy, the only one that claims an alias.
    std::function<bool()> installed_copy;
    std::function<void()> set_password;
    // Onto the desktop's clipboard as plain text.
    std::function<void(const QString& text)> copy_text;
    // Web pages and the invitation mail; false when nothing could open it.
    std::function<bool(const QUrl& url)> open_url;
    // Shows an alert (the mail could not be composed).
    std::function<void(const QString& text)> alert;
    // Reports the install panel's use and opens it (the link of a build
    // that only accepts sessions).
    std::function<void()> install;
  };

  own_desk_panel_t(app::i_ui_texts_t& texts, const client_config_t& config,
                   config::config_provider_t* provider, platform::main_queue_t& queue,
                   hooks_t hooks, QWidget* parent = nullptr);
  ~own_desk_panel_t() override;

  const own_user_t& me() const { return me_; }
  QLabel* address_field() const { return address_; }
  QLabel* alias_field() const { return alias_; }
  QLabel* password_warning() const { return password_warning_; }
  QPushButton* support_button() const { return support_; }
  QToolButton* permission_button() const { return no_permission_; }
  link_button_t* info_button() const { return info_; }
  QPushButton* password_button() const { return password_; }
  // Null without incoming connections.
  QMenu* address_menu() const { return menu_; }
  // Shown only in a copy that is not installed, may be installed and
  // makes no outgoing connections.
  QLabel* install_link() const { return install_link_; }

  void refresh_identity();
  // Any thread: refresh_identity on the main queue.
  void refresh_identity_later();
  void refresh_permission_status();
  void refresh_support_button();
  bool show_request_permissions_box();
  bool show_support_button();
  // The menu's entries are enabled by this rule each time it shows: the
  // alias entry while no alias is claimed, in the installed copy.
  void update_menu();

  // The menu's actions.
  void copy_id();
  void copy_invitation();
  void send_invitation_email();
  void change_alias();
  // The alias sheet claimed `alias`.
  void alias_registered(const QString& alias);
  void log_shown();

  // The "%s (korvane://%s)" text the invitation carries.
  QString invitation_text() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct shared_t;
  app::i_ui_texts_t& texts_;
  const client_config_t& config_;
  config::config_provider_t* provider_;
  platform::main_queue_t& queue_;
  hooks_t hooks_;
  own_user_t me_{app::user_identity_t{}};
  QLabel* caption_ = nullptr;
  QLabel* address_ = nullptr;
  QLabel* alias_ = nullptr;
  QLabel* password_warning_ = nullptr;
  QLabel* powered_by_ = nullptr;
  QLabel* install_link_ = nullptr;
  link_button_t* info_ = nullptr;
  QPushButton* password_ = nullptr;
  QPushButton* support_ = nullptr;
  QToolButton* no_permission_ = nullptr;
  QMenu* menu_ = nullptr;
  std::shared_ptr<shared_t> shared_;
  // What the two-machine tests read: the shown id and alias and where
  // the id sits in the window, once placed.
  std::string logged_;
  base::logger_t logger_{"own_desk"};
};

}  // namespace ui
