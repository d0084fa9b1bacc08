#pragma once
// Which toolbar items a session window shows for its content and for the
// build's feature switches, the remote user's name as the status strip
// shows it, and the order of the display channels.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace ui {

// What the panel shows: the setups of the toolbar.
enum toolbar_setup_t : int {
  setup_remote_screen = 0,
  setup_dialog = 1,
  setup_side_view = 2,  // VPN view or file manager
  setup_playback = 4,
};

struct toolbar_switches_t {
  bool connect = false;
  bool address_book = false;
  bool recording = false;
  bool account = false;
  bool settings = false;
  // Not an item: this build takes incoming sessions (switching sides needs
  // it).
  bool incoming = false;
};

// Every item in toolbar order.
const QStringList& toolbar_default_items();
// The items a setup shows, in toolbar order; none for an unknown setup.
QStringList toolbar_visible_items(int setup, const toolbar_switches_t& switches);
// The status indicators show for every setup but the dialog and playback.
bool toolbar_shows_indicators(int setup);

// Names of 28 UTF-16 units and more are cut to 24 and "...".
QString truncated_remote_user(const QString& name);

// The display channels in toolbar order: the file manager first, monitors
// in the order registration and refresh leave them, the VPN appended.
class channel_list_t {
 public:
  // False when nothing changed (an id already listed, or a monitor with a
  // name).
  bool register_channel(std::int32_t id, const QString& name);
  // The file-manager channel to the front.
  void move_file_channel_first();
  const std::vector<std::int32_t>& ids() const { return ids_; }
  bool contains(std::int32_t id) const;

 private:
  std::vector<std::int32_t> ids_;
};

}  // namespace ui
