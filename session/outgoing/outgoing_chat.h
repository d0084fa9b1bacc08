#pragma once
// The outgoing session's chat: the chat component on the main thread, the
// texts received from the peer and the status lines the session adds, which
// the component is handed as the session reaches them. The session keeps
// the packets; this object keeps the lines.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/dispatch/event_dispatcher.h"
#include "base/strings/string.h"
#include "base/threading/msg_loop.h"
#include "channels/chat/chat_session.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "session/outgoing/session_interfaces.h"

namespace app {

struct outgoing_chat_config_t {
  // The main thread and whether the caller is on it; none: the control
  // loop and the dispatcher's control thread. Without either loop the chat
  // has no component and only keeps its lines.
  base::i_msg_loop_t* main_loop = nullptr;
  std::function<bool()> on_main_thread;
  base::i_msg_loop_t* control_loop = nullptr;
  base::event_dispatcher_t* dispatcher = nullptr;
  // The application's texts; none gives every key back.
  i_ui_texts_t* texts = nullptr;
  config::config_provider_t* settings = nullptr;
  // Our own client id, which the request line names.
  std::uint32_t own_client_id = 0;
};

class outgoing_chat_t {
 public:
  // The chat's texts go out through `link`; the component reads the
  // session through `host`. Neither is owned.
  outgoing_chat_t(const outgoing_chat_config_t& config, i_chat_link_t* link,
                  i_chat_session_host_t* host);
  ~outgoing_chat_t();
  outgoing_chat_t(const outgoing_chat_t&) = delete;
  outgoing_chat_t& operator=(const outgoing_chat_t&) = delete;

  // None without a loop.
  chat_session_t* component() { return chat_.get(); }
  i_chat_sender_t* sender() { return sender_.get(); }
  // The component's posted work ends; later posts are dropped.
  void detach();

  // A text of the remote user.
  void on_message(const base::string_t& text);
  // A status line (9 started, 8 rejected, 10 closed, 14 VPN started, 15
  // VPN stopped, 5 request sent); the component hears of it at tell().
  void add_status_line(std::uint32_t kind);
  // Hands the component the lines added since the last call, naming the
  // peer; never under a lock of the session's.
  void tell(std::uint32_t peer_id, const base::string_t& peer_name);

  // Texts of the remote user, oldest first, and the status lines added.
  std::vector<base::string_t> received() const;
  std::vector<std::uint32_t> status_lines() const;

 private:
  std::uint32_t own_client_id_;
  mutable std::mutex lock_;
  std::vector<base::string_t> received_;
  std::vector<std::uint32_t> status_lines_;
  // Status lines the component was given.
  std::size_t told_ = 0;
  std::unique_ptr<i_ui_texts_t> own_texts_;
  std::unique_ptr<i_chat_sender_t> sender_;
  std::unique_ptr<chat_session_t> chat_;
};

}  // namespace app
