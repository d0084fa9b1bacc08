#pragma once
// What a main window shows while it holds no session: the toolbar with the
// address field, and the own-desk and tiles sections the build's switches
// allow (their content comes with the own-desk and tiles views; here they
// are the places they go). A login the settings force hides both sections
// and asks for the account window each time the panel shows. A toolbar
// button without its hook is disabled. Main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "base/logging/logger.h"
#include "config/i18n/translation_source.h"
#include "ui/main/address_field.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/lazy_toolbar.h"

class QToolButton;

namespace ui {

class connection_panel_t : public QWidget {
 public:
  struct hooks_t {
    address_field_t::connect_t connect;
    std::function<void()> address_book;
    std::function<void()> relay_status;
    std::function<void()> new_tab;
    std::function<void()> open_account;
    // The settings force a login and nobody is logged in.
    std::function<bool()> login_forced;
    std::function<bool()> file_manager_allowed;
    // A usage event of the panel ("connect_panel" once per panel).
    std::function<void(const char* event)> report_usage;
  };

  connection_panel_t(app::i_ui_texts_t& texts, const client_config_t& config,
                     toolbar_numbers_t& numbers, hooks_t hooks,
                     i_address_suggestions_t* suggestions = nullptr, QWidget* parent = nullptr);

  lazy_toolbar_t& toolbar() { return *toolbar_; }
  // The menu (hamburger) button opens `menu` (not owned; the window's own,
  // shared with its session toolbar). Disabled without one.
  void set_menu(QMenu* menu);
  QToolButton* button(const QString& id) const;
  // Null without outgoing connections.
  address_field_t* address_field() { return field_; }
  // Null when the build has no such section.
  QWidget* own_desk() { return own_desk_; }
  QWidget* tiles() { return tiles_; }
  // The tiles view takes the tiles place (the panel owns it from then on);
  // nothing without that place.
  void set_tiles_view(QWidget* view);
  QWidget* tiles_view() const { return tiles_view_; }
  // The own-desk view takes the own-desk place the same way.
  void set_own_desk_view(QWidget* view);
  // Sets the toolbar's items by the switches, the sections by the login
  // rule; each time the panel shows.
  void refresh();
  void rebuild_toolbar();

  static constexpr int focus_delay_ms = 200;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QToolButton* tool_button(const QString& id, const QString& text, const QString& tooltip,
                           std::function<void()> hooks_t::*hook);
  // Where the address-book button is in its window (what tests driving the
  // real program click at), once laid out.
  void log_address_book_place();

  app::i_ui_texts_t& texts_;
  const client_config_t& config_;
  hooks_t hooks_;
  lazy_toolbar_t* toolbar_;
  address_field_t* field_ = nullptr;
  QWidget* own_desk_ = nullptr;
  QWidget* tiles_view_ = nullptr;
  QWidget* tiles_ = nullptr;
  base::logger_t logger_{"connection_panel"};
};

}  // namespace ui
