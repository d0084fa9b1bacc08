#include <QApplication>
#include <QWidget>

#include "ui/session/menus/session_menus.h"
#include "ui/widgets/ui_text.h"

namespace ui {

display_menu_t::display_menu_t(app::i_ui_texts_t& texts, QWidget* parent)
    : session_menu_t(texts, parent),
      full_screen_title_(ui_text(texts, "tq.menu.display.view.fullscreen")) {
  setTitle(ui_text(texts, "tq.menu.display.tooltip"));
}

void display_menu_t::full_screen_changed(bool full) {
  full_screen_title_ = ui_text(
      texts(), full ? "tq.menu.display.view.leave_fullscreen" : "tq.menu.display.view.fullscreen");
}

void display_menu_t::rebuild() {
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  // Asked in this order; without a session each reads 0 or false (the
  // preset 1).
  const std::uint32_t mode = d ? d->view_mode() : 0;
  const int preset = d ? d->quality_preset() : 1;
  const bool lossless_possible = d && d->can_lossless_image();
  const bool lossless_on = lossless_possible && !playback_ && d->lossless_image_enabled();
  const bool adaptive = d && d->quality_adaptive();
  const int cursor = d ? d->remote_cursor_mode() : 0;
  const bool follow_cursor = d && d->follow_remote_cursor();
  const bool focus_possible = d && d->can_report_monitor_focus();
  const bool follow_focus = focus_possible && !playback_ && d->follow_remote_focus();
  const bool live = !playback_;

  // Each command asks the session the menu has when it is chosen.
  auto command = [this](std::function<void(i_menu_delegate_t&)> call) {
    return [this, call](QAction*) {
      if (auto now = delegate()) call(*now);
    };
  };
  auto item = [&](const char* key, std::function<void(i_menu_delegate_t&)> call,
                  std::optional<bool> state, bool enabled) {
    menu_row_t row;
    row.title = ui_text(texts(), key);
    row.action = command(std::move(call));
    row.state = state;
    row.enabled = enabled;
    return row;
  };

  std::vector<menu_row_t> rows;
  menu_row_t header;
  header.image = QStringLiteral("i_display");
  header.enabled = false;
  rows.push_back(header);
  rows.push_back(item(
      "tq.menu.display.view.original", [](i_menu_delegate_t& s) { s.set_view_mode(0); }, mode == 0,
      true));
  rows.push_back(item(
      "tq.menu.display.view.shrink", [](i_menu_delegate_t& s) { s.set_view_mode(2); }, mode == 2,
      true));
  rows.push_back(item(
      "tq.menu.display.view.stretch", [](i_menu_delegate_t& s) { s.set_view_mode(1); }, mode == 1,
      true));
  rows.push_back(separator_row());
  menu_row_t full;
  full.title = full_screen_title_;
  full.key_equivalent = QStringLiteral("f");
  full.action = [this](QAction*) {
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr) return;
    const bool full_now = !window->isFullScreen();
    if (full_now) {
      window->showFullScreen();
    } else {
      window->showNormal();
    }
    full_screen_changed(full_now);
  };
  rows.push_back(full);
  rows.push_back(item(
      "tq.menu.display.view.adapt", [](i_menu_delegate_t& s) { s.adapt_viewport_dimension(); },
      std::nullopt, live));
  rows.push_back(separator_row());
  rows.push_back(item(
      "tq.menu.display.imgqual.best", [](i_menu_delegate_t& s) { s.set_quality_preset(0); },
      preset == 0, live));
  rows.push_back(item(
      "tq.menu.display.imgqual.balanced", [](i_menu_delegate_t& s) { s.set_quality_preset(1); },
      preset == 1, live));
  rows.push_back(item(
      "tq.menu.display.imgqual.fast", [](i_menu_delegate_t& s) { s.set_quality_preset(2); },
      preset == 2, live));
  rows.push_back(separator_row());
  // The toggles send the opposite of what the menu showed as it opened.
  rows.push_back(item(
      "tq.menu.display.imgqual.lossless",
      [lossless_on](i_menu_delegate_t& s) { s.set_lossless_image_enabled(!lossless_on); },
      lossless_on, lossless_possible && live));
  rows.push_back(item(
      "tq.menu.display.imgqual.adaptive",
      [adaptive](i_menu_delegate_t& s) { s.set_quality_adaptive(!adaptive); }, adaptive, live));
  rows.push_back(separator_row());
  rows.push_back(item(
      "tq.menu.display.show_mouse_cursor.enabled",
      [](i_menu_delegate_t& s) { s.set_remote_cursor_mode(1); }, cursor == 1, live));
  rows.push_back(item(
      "tq.menu.display.show_mouse_cursor.disabled",
      [](i_menu_delegate_t& s) { s.set_remote_cursor_mode(0); }, cursor == 0, live));
  rows.push_back(item(
      "tq.menu.display.show_mouse_cursor.auto",
      [](i_menu_delegate_t& s) { s.set_remote_cursor_mode(2); }, cursor == 2, live));
  rows.push_back(separator_row());
  rows.push_back(item(
      "tq.menu.display.follow_mouse_cursor",
      [follow_cursor](i_menu_delegate_t& s) { s.set_follow_remote_cursor(!follow_cursor); },
      follow_cursor, live));
  rows.push_back(item(
      "tq.menu.display.follow_remote_focus",
      [follow_focus](i_menu_delegate_t& s) { s.set_follow_remote_focus(!follow_focus); },
      follow_focus, focus_possible && live));
  // Any monitor the peer reports, as its segment of the toolbar chooses it;
  // the index is the channel's place in the toolbar's list.
  std::vector<menu_row_t> monitors;
  for (std::size_t i = 0; i < channels_.size() && live; ++i) {
    const file_menu_channel_t& c = channels_[i];
    if (c.id >= 0x80000000U) continue;  // the file manager and the VPN
    menu_row_t row;
    row.title = c.title;
    row.state = c.selected;
    row.enabled = c.enabled;
    row.tag = static_cast<int>(i);
    const int index = static_cast<int>(i);
    row.action = [this, index](QAction*) {
      if (auto now = delegate()) now->select_channel(index);
    };
    monitors.push_back(row);
  }
  if (monitors.size() >= 2) {
    rows.push_back(separator_row());
    rows.insert(rows.end(), monitors.begin(), monitors.end());
  }
  load(rows);
}

}  // namespace ui
