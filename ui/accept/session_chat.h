#pragma once
// The chat of the controlling side's session window: the bridge between the
// session's chat and the window, its model and its view. The session
// panel hands the bridge the session (its identity and chat) and the
// chat's sender, in either order and from any thread; once both are known
// the bridge joins the chat as a listener, exactly once, and every line
// reaches the view on the main thread.

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "base/threading/msg_loop_handle.h"
#include "channels/chat/chat_session.h"
#include "config/store/config_provider.h"
#include "ui/accept/chat_table.h"

namespace ui {

// The session as the chat sees it.
class i_chat_peer_t {
 public:
  virtual ~i_chat_peer_t() = default;
  virtual app::user_identity_t remote_identity() = 0;
  virtual app::chat_session_t* chat() = 0;
};

class chat_object_t;

// What the model tells its view.
class i_chat_object_delegate_t {
 public:
  virtual ~i_chat_object_delegate_t() = default;
  virtual void message_received(const QString& text, const QString& user, bool remote,
                                bool chat) = 0;
  virtual void set_remote_user(const QString& name, const QImage& picture) = 0;
  virtual void update_chat_button_state(bool unread) = 0;
};

class chat_object_t {
 public:
  void set_peer(i_chat_peer_t* peer);
  i_chat_peer_t* peer() const { return peer_; }
  void set_user_name_and_image();
  // `chat`: a text line, not a status line; `remote`: the peer's.
  void message_from_remote_user(const QString& text, bool chat, bool remote);
  void update_chat_button_state(bool unread);

  i_chat_object_delegate_t* delegate = nullptr;
  const QString& user_name() const { return user_name_; }
  const QImage& user_image() const { return user_image_; }
  const QString& last_message() const { return last_message_; }

 private:
  i_chat_peer_t* peer_ = nullptr;
  QString user_name_;
  QImage user_image_;
  QString last_message_;
};

class session_chat_bridge_t final : private app::i_chat_listener_t {
 public:
  // `main_loop` runs the main thread's calls; `on_main_thread` says whether
  // the caller is there. The chat object outlives the bridge.
  session_chat_bridge_t(chat_object_t& object, base::i_msg_loop_t* main_loop,
                        std::function<bool()> on_main_thread);
  ~session_chat_bridge_t() override;
  session_chat_bridge_t(const session_chat_bridge_t&) = delete;
  session_chat_bridge_t& operator=(const session_chat_bridge_t&) = delete;

  // Any thread; null detaches. A chat on a thread of its own lets go of the
  // bridge on that thread: it runs its queue once after the detach, before
  // the bridge goes.
  void set_frontend_controller(i_chat_peer_t* peer);
  void set_chat_sender(app::i_chat_sender_t* sender);
  // Main thread: the local user's line, through the session's chat.
  bool send(const QString& text);
  bool joined() const { return joined_ != nullptr; }
  int joins() const { return joins_; }

 private:
  void on_message(const app::chat_message_t& message) override;
  void on_peer_message() override;
  void on_detached() override;
  void join_when_ready();
  void leave();

  chat_object_t& object_;
  std::function<bool()> on_main_thread_;
  base::msg_loop_handle_t handle_;
  i_chat_peer_t* peer_ = nullptr;
  app::i_chat_sender_t* sender_ = nullptr;
  app::chat_session_t* joined_ = nullptr;
  int joins_ = 0;
};

// The session window's chat pane.
class session_chat_view_t : public QWidget, public i_chat_object_delegate_t {
 public:
  session_chat_view_t(session_chat_bridge_t& bridge, QWidget* parent = nullptr);

  void message_received(const QString& text, const QString& user, bool remote, bool chat) override;
  void set_remote_user(const QString& name, const QImage& picture) override;
  void update_chat_button_state(bool unread) override;
  void send_message();
  // The window's toolbar mark of an unread line (the window being key
  // clears it).
  std::function<void(bool unread, bool window_focused)> chat_button;

  chat_table_t* table() const { return table_; }
  QLineEdit* field() const { return field_; }
  const QString& remote_name() const { return remote_name_; }

 protected:
  // The window coming to the front clears the unread mark.
  void changeEvent(QEvent* event) override;

 private:
  session_chat_bridge_t& bridge_;
  chat_table_t* table_;
  QLineEdit* field_;
  QPushButton* send_;
  QString remote_name_;
  std::uintptr_t next_key_ = 1;
};

// The peer's chat log, when one is kept and it exists; else empty.
QString chat_history_path(config::config_provider_t* settings, std::uint32_t peer_id);

}  // namespace ui
