#include "channels/chat/chat_session.h"

#include <algorithm>

#include "base/functional/ret_method.h"
#include "base/strings/format_helpers.h"

namespace app {

namespace {

struct status_row_t {
  std::int32_t kind;
  const char* key;
  std::int32_t icon;
};

constexpr status_row_t status_rows[] = {
    {chat_request_sent, "tq.status.chat.session.request.sent", 1},
    {chat_request_received, "tq.status.chat.session.request.received", 1},
    {chat_request_canceled, "tq.status.chat.session.request.canceled", 2},
    {chat_request_rejected, "tq.status.chat.session.request.rejected", 3},
    {chat_started, "tq.status.chat.session.started", 4},
    {chat_closed, "tq.status.chat.session.closed", 2},
    {chat_vpn_started, "tq.status.chat.vpn.started", 5},
    {chat_vpn_stopped, "tq.status.chat.vpn.stopped", 6},
};

}  // namespace

base::string_t chat_sender_name(const user_identity_t& identity) {
  if (!identity.display_name.empty()) return identity.display_name;
  if (!identity.alias.empty()) return identity.alias;
  if (identity.client_id != 0) return base::string_t::format("%u", identity.client_id);
  return "-";
}

base::string_t fill_two_texts(const base::string_t& format, const base::string_t& first,
                              const base::string_t& second) {
  base::string_t out;
  const base::string_t* next[] = {&first, &second};
  unsigned used = 0;
  std::uint32_t start = 0;
  const std::uint32_t length = format.length();
  for (std::uint32_t i = 0; i + 1 < length && used < 2; ++i) {
    const char c = format.at(i + 1);
    if (format.at(i) != '%' || (c != 's' && c != 'S')) continue;
    out += format.substr(start, i - start);
    out += *next[used++];
    start = i + 2;
    ++i;
  }
  out += format.substr(start);
  return out;
}

chat_session_t::chat_session_t(i_ui_texts_t* texts, base::i_msg_loop_t* main_loop,
                               std::function<bool()> on_main_thread,
                               config::config_provider_t* settings, i_chat_sender_t* sender)
    : texts_(texts),
      on_main_thread_(std::move(on_main_thread)),
      handle_(main_loop, this),
      sender_(sender),
      log_(settings) {
  messages_.reserve(5);
  listeners_.reserve(5);
}

chat_session_t::~chat_session_t() {
  handle_.stop();
  for (i_chat_listener_t* listener : listeners_) listener->on_detached();
}

void chat_session_t::on_message_received(const base::string_t& text) {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>(this, &chat_session_t::on_message_received, text), this);
    return;
  }
  if (session_ == nullptr) return;
  const user_identity_t peer = session_->remote_identity();
  add(chat_text, peer.client_id, chat_sender_name(peer), text, 1, 0);
}

void chat_session_t::send_message(const base::string_t& text) {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>(this, &chat_session_t::send_message, text), this);
    return;
  }
  if (session_ == nullptr || sender_ == nullptr || text.empty()) return;
  sender_->send(text);
  add(chat_text, session_->remote_identity().client_id, own_name(), text, 0, 0);
}

void chat_session_t::add_status_message(std::int32_t kind, std::uint32_t peer_id,
                                        const base::string_t& sender, std::int32_t notify) {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>(this, &chat_session_t::add_status_message, kind, peer_id,
                                          sender, notify),
                 this);
    return;
  }
  const status_row_t* row = std::find_if(std::begin(status_rows), std::end(status_rows),
                                         [kind](const status_row_t& r) { return r.kind == kind; });
  if (row == std::end(status_rows)) return;
  base::string_t text = texts_->translate(row->key);
  if (kind == chat_closed) {
    if (session_ == nullptr) return;
    text = base::string_t::format("%s (%s)", text.c_str(),
                                  base::duration_text(session_->duration_us(), true).c_str());
  } else if (kind == chat_vpn_started) {
    const base::string_t first = session_ ? session_->first_vpn_address() : base::string_t();
    const base::string_t second = session_ ? session_->second_vpn_address() : base::string_t();
    text = fill_two_texts(text, first, second);
  }
  add(kind, peer_id, sender, text, notify, row->icon);
}

void chat_session_t::add_listener(i_chat_listener_t* listener) {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>(this, &chat_session_t::add_listener, listener), this);
    return;
  }
  listeners_.push_back(listener);
  for (const auto& message : messages_) listener->on_message(*message);
}

void chat_session_t::remove_listener(i_chat_listener_t* listener) {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>(this, &chat_session_t::remove_listener, listener), this);
    return;
  }
  const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found != listeners_.end()) listeners_.erase(found);
  listener->on_detached();
}

void chat_session_t::add(std::int32_t kind, std::uint32_t peer_id, const base::string_t& sender,
                         const base::string_t& text, std::int32_t flag, std::int32_t icon) {
  if (peer_id == 0) return;
  auto message = std::make_unique<chat_message_t>();
  message->kind = kind;
  message->time = base::local_time_text();
  message->sender = sender;
  message->text = text;
  message->flag = flag;
  message->icon = icon;
  messages_.push_back(std::move(message));
  const chat_message_t& added = *messages_.back();
  // Status lines never reach the log.
  if (kind == chat_text) log_.write(peer_id, sender, text);
  // A listener may remove itself while it is told.
  const std::vector<i_chat_listener_t*> listeners = listeners_;
  for (i_chat_listener_t* listener : listeners) {
    listener->on_message(added);
    if (kind == chat_text && flag != 0) listener->on_peer_message();
  }
}

}  // namespace app
