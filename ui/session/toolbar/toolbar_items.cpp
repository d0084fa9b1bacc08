#include "ui/session/toolbar/toolbar_items.h"

#include <algorithm>

#include "ui/session/panel/session_panel.h"

namespace ui {

const QStringList& toolbar_default_items() {
  static const QStringList items = {"AddressBookButton", "RelayConnectionState",
                                    "SessionInfo",       "Channels",
                                    "DisplayButton",     "ChatButton",
                                    "ActionsButton",     "KeyboardButton",
                                    "PermissionsButton", "SessionRecordingButton",
                                    "WhiteboardButton",  "NSToolbarFlexibleSpaceItem",
                                    "accountButton",     "NewTabButton",
                                    "HamburgerButton"};
  return items;
}

namespace {

// One row per item: shown for setups 0, 1, 2 and 4.
struct row_t {
  bool screen;
  bool dialog;
  bool side;
  bool playback;
};

row_t row_for(int index, const toolbar_switches_t& s) {
  const bool c = s.connect;
  const bool book = s.address_book && s.connect;
  switch (index) {
    case 0:
      return {book, book, book, book};
    case 1:
      return {c, c, c, c};
    case 2:
      return {c, c, c, true};
    case 3:
      return {c, false, c, false};
    case 4:
      return {c, false, false, true};
    case 5:
      return {c, false, c, false};
    case 6:
      return {c, false, c, false};
    case 7:
      return {c, false, false, false};
    case 8:
      return {c, false, false, false};
    case 9:
      return {s.recording, false, false, false};
    case 10:
      return {c, false, false, false};
    case 11:
      return {true, true, true, true};
    case 12:
      return {s.account, false, s.account, s.account};
    case 13:
      return {true, true, true, true};
    default:
      return {s.settings, s.settings, s.settings, s.settings};
  }
}

}  // namespace

QStringList toolbar_visible_items(int setup, const toolbar_switches_t& switches) {
  QStringList shown;
  const QStringList& all = toolbar_default_items();
  for (int i = 0; i < all.size(); ++i) {
    const row_t row = row_for(i, switches);
    bool on = false;
    switch (setup) {
      case setup_remote_screen:
        on = row.screen;
        break;
      case setup_dialog:
        on = row.dialog;
        break;
      case setup_side_view:
        on = row.side;
        break;
      case setup_playback:
        on = row.playback;
        break;
      default:
        return {};
    }
    if (on) shown.push_back(all[i]);
  }
  return shown;
}

bool toolbar_shows_indicators(int setup) {
  return setup != setup_dialog && setup != setup_playback;
}

QString truncated_remote_user(const QString& name) {
  if (name.size() < 28) return name;
  return name.left(24) + QStringLiteral("...");
}

bool channel_list_t::contains(std::int32_t id) const {
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

bool channel_list_t::register_channel(std::int32_t id, const QString& name) {
  if (id != channel_vpn && !name.isEmpty()) return false;
  if (contains(id)) return false;
  if (id == channel_vpn || id == channel_file_manager || !contains(channel_file_manager)) {
    ids_.push_back(id);
    return true;
  }
  // Before the (last) file-manager channel: the refresh moves it first.
  const auto last = std::find(ids_.rbegin(), ids_.rend(), channel_file_manager);
  ids_.insert(last.base() - 1, id);
  return true;
}

void channel_list_t::move_file_channel_first() {
  const auto it = std::find(ids_.begin(), ids_.end(), channel_file_manager);
  if (it == ids_.end() || it == ids_.begin()) return;
  ids_.erase(it);
  ids_.insert(ids_.begin(), channel_file_manager);
}

}  // namespace ui
