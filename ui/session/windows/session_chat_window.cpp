#include "ui/session/windows/session_chat_window.h"

#include "base/logging/logger.h"

namespace ui {

namespace {

// The session's state once it closed.
constexpr std::uint32_t session_closed = 6;

}  // namespace

session_chat_window_t::session_chat_window_t(platform::main_queue_t& queue) : loop_(queue) {
  object_.delegate = &tap_;
  bridge_ = std::make_unique<session_chat_bridge_t>(object_, &loop_,
                                                    [&queue] { return queue.is_queue_thread(); });
  view_ = std::make_unique<session_chat_view_t>(*bridge_);
  view_->setWindowFlag(Qt::Window);
}

session_chat_window_t::~session_chat_window_t() {
  // The bridge leaves the chat first; the view goes before the bridge it
  // sends through.
  bridge_->set_frontend_controller(nullptr);
  object_.delegate = nullptr;
  view_.reset();
  bridge_.reset();
  if (gone_) gone_();
}

void session_chat_window_t::set_controller(app::frontend_controller_t* controller) {
  if (controller == peer_.controller && controller != nullptr) return;
  if (controller == nullptr) {
    bridge_->set_frontend_controller(nullptr);
    peer_.controller = nullptr;
    return;
  }
  if (peer_.controller != nullptr) bridge_->set_frontend_controller(nullptr);
  peer_.controller = controller;
  bridge_->set_frontend_controller(&peer_);
  bridge_->set_chat_sender(controller->chat_sender());
  if (bridge_->joined()) base::logger_t("chat").info("The session's chat window joined its chat");
}

void session_chat_window_t::show() {
  const bool closed = peer_.controller == nullptr || peer_.controller->state() == session_closed;
  view_->field()->setEnabled(!closed);
  if (view_->isMinimized()) view_->showNormal();
  view_->show();
  view_->raise();
  view_->activateWindow();
  object_.update_chat_button_state(false);
  if (shown_) shown_();
}

void session_chat_window_t::set_unread_handler(
    std::function<void(bool unread, bool window_focused)> handler) {
  view_->chat_button = std::move(handler);
}

void session_chat_window_t::tap_t::message_received(const QString& text, const QString& user,
                                                    bool remote, bool chat) {
  owner_.view_->message_received(text, user, remote, chat);
  // The program's own lines (never what a person wrote) for the record.
  if (!chat)
    base::logger_t("chat").info("The chat shows the line \"%s\"", text.toUtf8().constData());
  if (remote && chat && owner_.peer_line_ && !owner_.view_->isActiveWindow()) {
    owner_.peer_line_(text);
  }
}

void session_chat_window_t::tap_t::set_remote_user(const QString& name, const QImage& picture) {
  owner_.view_->set_remote_user(name, picture);
}

void session_chat_window_t::tap_t::update_chat_button_state(bool unread) {
  owner_.view_->update_chat_button_state(unread);
}

}  // namespace ui
