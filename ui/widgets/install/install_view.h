#pragma once
// The view that offers to install the running copy: install, update,
// downgrade or reinstall by how it stands to the installed one, with the
// usage-reporting consent (kept for the next start under
// "kTelemetryOnUpdate" when the user installs, dropped on cancel) and the
// licence and privacy links. Shown as the installer window's content or as
// a sheet. Main thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "ui/widgets/install/install_state.h"

namespace ui {

struct install_view_hooks_t {
  // Installs the running copy; true when it is installed.
  std::function<bool()> install;
  // Why the last install failed, for the alert; empty: not known.
  std::function<QString()> install_problem;
  // Forgets the system's privacy decisions before an update over 8.1.2 or
  // older; this system keeps none.
  std::function<bool()> reset_privacy;
  std::function<void()> start_installed;
  std::function<void()> show_installed;
  // Ends the process with the status.
  std::function<void(int)> quit;
  std::function<void(const QUrl&)> open_url;
};

struct install_view_inputs_t {
  QString running_version;
  std::optional<QString> installed_version;
  bool consent = false;  // the stored usage-reporting consent is not 0
  bool as_sheet = false;
};

class install_view_t : public QWidget {
 public:
  install_view_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                 install_view_inputs_t inputs, install_view_hooks_t hooks,
                 QWidget* parent = nullptr);

  install_state_t state() const { return state_; }
  bool is_update() const { return state_ == install_state_t::update; }

  QLabel* title() const { return title_; }
  QLabel* message() const { return message_; }
  QLabel* installed_label() const { return installed_label_; }
  QCheckBox* consent() const { return consent_; }
  QPushButton* install_button() const { return install_; }
  QPushButton* start_installed_button() const { return start_installed_; }
  QPushButton* show_installed_button() const { return show_installed_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* default_button() const;

  void press_install();
  void press_cancel();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  app::i_ui_texts_t& texts_;
  config::config_provider_t* settings_;
  install_view_inputs_t inputs_;
  install_view_hooks_t hooks_;
  install_state_t state_;
  bool ended_ = false;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* installed_label_ = nullptr;
  QCheckBox* consent_ = nullptr;
  QPushButton* install_ = nullptr;
  QPushButton* start_installed_ = nullptr;
  QPushButton* show_installed_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

inline constexpr const char* consent_on_update_key = "kTelemetryOnUpdate";
inline constexpr const char* refused_service_key = "kUserRefusedServiceInstall";

}  // namespace ui
