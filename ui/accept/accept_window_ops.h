#pragma once
// What the panes of the accept window ask of the window that holds them.

#include <QWidget>
#include <vector>

namespace ui {

class remote_connection_t;

class i_accept_window_ops_t {
 public:
  virtual ~i_accept_window_ops_t() = default;
  virtual int index_of(const remote_connection_t* connection) const = 0;
  virtual void select_connection(int index) = 0;
  virtual void remove_connection(remote_connection_t* connection) = 0;
  virtual void decline_or_disconnect(remote_connection_t* connection) = 0;
  virtual void refresh(remote_connection_t* connection) = 0;
  virtual void reload_users_list() = 0;
  virtual void toggle_sidebar() = 0;
  virtual void toggle_chat() = 0;
  virtual bool chat_collapsed() const = 0;
  // A connection's unread mark changed (the tray's dot follows it).
  virtual void unread_changed() = 0;
  // The event being handled was injected by a peer.
  virtual bool remote_event() const = 0;
};

// Names the controls a peer must not operate.
class i_secured_input_t {
 public:
  virtual ~i_secured_input_t() = default;
  virtual std::vector<QWidget*> secure_controls() const = 0;
};

// Whether an injected pointer event at `global` (screen pixels, origin top
// left) may reach the window of `owner`'s secure controls: no when it lies
// on one of them.
bool input_allowed_at(const QPoint& global, const i_secured_input_t& owner);

}  // namespace ui
