#pragma once
// One session's chat: the message list (text lines of both sides and status
// lines about the session), the listeners of the user interface, sending
// through the session and the per-peer log. Everything runs on the main
// thread; a call from another thread is posted there, and dropped while the
// chat is detached.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/strings/string.h"
#include "base/threading/msg_loop_handle.h"
#include "channels/chat/chat_log.h"
#include "config/i18n/translation_source.h"
#include "protocol/records/user_identity.h"

namespace app {

struct chat_message_t {
  std::int32_t kind = 0;  // 0 text, else a status kind
  base::string_t time;    // "HH:MM"
  base::string_t sender;
  base::string_t text;
  base::string_t extra;
  std::int32_t flag = 0;  // text: 1 from the peer; status: the notify flag
  std::int32_t icon = 0;  // status lines: the built-in icon 1 to 6
  std::uint32_t colour = 0xffffff;
};

class i_chat_listener_t {
 public:
  virtual ~i_chat_listener_t() = default;
  virtual void on_message(const chat_message_t& message) = 0;
  virtual void on_peer_message() = 0;
  virtual void on_detached() = 0;
};

// What the chat asks of its session.
class i_chat_session_host_t {
 public:
  virtual ~i_chat_session_host_t() = default;
  virtual user_identity_t remote_identity() = 0;
  virtual std::uint64_t duration_us() = 0;
  virtual base::string_t first_vpn_address() = 0;
  virtual base::string_t second_vpn_address() = 0;
};

// Sends one chat text to the peer (packet 0x1b).
class i_chat_sender_t {
 public:
  virtual ~i_chat_sender_t() = default;
  virtual void send(const base::string_t& text) = 0;
};

enum chat_kind_t : std::int32_t {
  chat_text = 0,
  chat_request_sent = 5,
  chat_request_received = 6,
  chat_request_canceled = 7,
  chat_request_rejected = 8,
  chat_started = 9,
  chat_closed = 10,
  chat_vpn_started = 14,
  chat_vpn_stopped = 15,
};

class chat_session_t {
 public:
  // `main_loop` runs the main thread's calls; `on_main_thread` tells whether
  // the caller is on it. The sender may be null.
  chat_session_t(i_ui_texts_t* texts, base::i_msg_loop_t* main_loop,
                 std::function<bool()> on_main_thread, config::config_provider_t* settings,
                 i_chat_sender_t* sender);
  // Every listener is told it is detached.
  ~chat_session_t();
  chat_session_t(const chat_session_t&) = delete;
  chat_session_t& operator=(const chat_session_t&) = delete;

  void set_session(i_chat_session_host_t* session) { session_ = session; }
  void attach() { handle_.start(); }
  // Posted work is cancelled and later posts are dropped.
  void detach() { handle_.stop(); }

  void on_message_received(const base::string_t& text);
  void send_message(const base::string_t& text);
  void add_status_message(std::int32_t kind, std::uint32_t peer_id, const base::string_t& sender,
                          std::int32_t notify);
  // Hands the new listener every message so far.
  void add_listener(i_chat_listener_t* listener);
  void remove_listener(i_chat_listener_t* listener);

  base::string_t own_name() { return texts_->translate("tq.chat.myself"); }
  // Main thread only.
  const std::vector<std::unique_ptr<chat_message_t>>& messages() const { return messages_; }
  const chat_log_t& log() const { return log_; }

 private:
  void add(std::int32_t kind, std::uint32_t peer_id, const base::string_t& sender,
           const base::string_t& text, std::int32_t flag, std::int32_t icon);

  i_ui_texts_t* texts_;
  std::function<bool()> on_main_thread_;
  base::msg_loop_handle_t handle_;
  i_chat_session_host_t* session_ = nullptr;
  i_chat_sender_t* sender_;
  std::vector<std::unique_ptr<chat_message_t>> messages_;
  chat_log_t log_;
  std::vector<i_chat_listener_t*> listeners_;
};

// The shown name of a peer: display name, else alias, else the id, else "-".
base::string_t chat_sender_name(const user_identity_t& identity);

// `format` with its first two "%s" or "%S" replaced by the texts; other
// "%" sequences stay as they are (the format comes from a translation).
base::string_t fill_two_texts(const base::string_t& format, const base::string_t& first,
                              const base::string_t& second);

}  // namespace app
