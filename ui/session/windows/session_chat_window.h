#pragma once
// A session's chat window: the chat view over the session's own chat,
// joined through the chat bridge once the session and its sender are
// known, with the toolbar's unread mark. One per session of a window; the
// toolbar's chat button opens it. Main thread only, but for `detach`.

#include <functional>
#include <memory>

#include "base/dispatch/main_queue_executor.h"
#include "platform/main_queue.h"
#include "session/outgoing/session_interfaces.h"
#include "ui/accept/session_chat.h"

namespace ui {

class session_chat_window_t {
 public:
  explicit session_chat_window_t(platform::main_queue_t& queue);
  ~session_chat_window_t();
  session_chat_window_t(const session_chat_window_t&) = delete;
  session_chat_window_t& operator=(const session_chat_window_t&) = delete;

  // The session (null: it went); its chat is joined once its sender is
  // there too.
  void set_controller(app::frontend_controller_t* controller);
  // Brings the window to the front; a closed session's chat is read only.
  // The unread mark goes.
  void show();
  // The unread mark of the window's toolbar: a line from the peer while
  // this window is not the active one (the chat window's own activation
  // clears it).
  void set_unread_handler(std::function<void(bool unread, bool window_focused)> handler);
  // Called on each line from the peer, with the line, while the chat window
  // is not the active one.
  void set_peer_line_handler(std::function<void(const QString& text)> handler) {
    peer_line_ = std::move(handler);
  }
  // Called each time the window is brought to the front, and once as it
  // goes with its session.
  void set_shown_handler(std::function<void()> handler) { shown_ = std::move(handler); }
  void set_gone_handler(std::function<void()> handler) { gone_ = std::move(handler); }

  session_chat_view_t& view() { return *view_; }
  session_chat_bridge_t& bridge() { return *bridge_; }
  chat_object_t& object() { return object_; }

 private:
  // The session as the chat sees it.
  class peer_t final : public i_chat_peer_t {
   public:
    app::user_identity_t remote_identity() override {
      return controller ? controller->remote_identity() : app::user_identity_t{};
    }
    app::chat_session_t* chat() override { return controller ? controller->chat() : nullptr; }
    app::frontend_controller_t* controller = nullptr;
  };

  // The view's model hands lines on to the view, and peer lines also here.
  class tap_t final : public i_chat_object_delegate_t {
   public:
    explicit tap_t(session_chat_window_t& owner) : owner_(owner) {}
    void message_received(const QString& text, const QString& user, bool remote,
                          bool chat) override;
    void set_remote_user(const QString& name, const QImage& picture) override;
    void update_chat_button_state(bool unread) override;

   private:
    session_chat_window_t& owner_;
  };

  app::main_queue_loop_t loop_;
  peer_t peer_;
  chat_object_t object_;
  tap_t tap_{*this};
  std::unique_ptr<session_chat_bridge_t> bridge_;
  std::unique_ptr<session_chat_view_t> view_;
  std::function<void(const QString&)> peer_line_;
  std::function<void()> shown_;
  std::function<void()> gone_;
};

}  // namespace ui
