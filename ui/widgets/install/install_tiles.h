#pragma once
// The main window's tiles of the installation: one showing how the copy
// stands (its link opens the install view, or the download page when a
// newer version is out), one offering the system-wide service until the
// user installs it or dismisses it for good. Main thread only.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"

namespace ui {

enum class install_tile_mode_t {
  up_to_date = 0,  // or installation not offered
  not_installed = 1,
  older_installed = 2,
  newer_installed = 3,
  same_installed = 4,
  download_available = 5,
};

class install_status_tile_t : public QFrame {
 public:
  install_status_tile_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void set_model(install_tile_mode_t mode, const QString& version);
  install_tile_mode_t mode() const { return mode_; }

  // The install view (any mode but 5) or the download page (5).
  std::function<void()> open_install_view;
  std::function<void()> open_download_page;

  QLabel* title() const { return title_; }
  QLabel* description() const { return description_; }
  QPushButton* link() const { return link_; }
  // The box's fill: the shared orange, or the plain control colour in mode 0.
  QColor fill() const;

 private:
  app::i_ui_texts_t& texts_;
  install_tile_mode_t mode_ = install_tile_mode_t::up_to_date;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QPushButton* link_ = nullptr;
};

class install_service_tile_t : public QFrame {
 public:
  install_service_tile_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                         QWidget* parent = nullptr);

  // Whether the tile is offered at all: not once the user dismissed it.
  static bool offered(config::config_provider_t* settings);

  std::function<void()> install_service;
  // The main window fetches its tiles again.
  std::function<void()> tiles_changed;

  QPushButton* install_button() const { return install_; }
  QPushButton* close_button() const { return close_; }
  // Confirms the dismissal; a test answers it.
  std::function<void(std::function<void()> done)> confirm_dismissal;

 private:
  app::i_ui_texts_t& texts_;
  config::config_provider_t* settings_;
  QPushButton* install_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace ui
