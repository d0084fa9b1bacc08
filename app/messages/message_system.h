#pragma once
// The in-app messages of a role process: channel by channel requested from
// the service (0x35), answered by 0x36, refreshed on a timer, re-requested
// on the relay's notices (0x56), stored between runs in user.conf with
// their channel states, images fetched through the service into the
// channel's image folder, and handed to listeners. The frontend requests
// channel 104 and its tile channels once the relay is up; the backend
// channel 104 only.
//
// Threads: start and stop, posted work and setting changes on the control
// thread; replies and notices on the endpoint's workers; timer passes on a
// worker; reads and user actions on the user interface's thread. Four
// recursive mutexes guard listeners, messages, states and downloads; the
// refresh pass takes the state mutex inside the message mutex, every other
// path one at a time. Listeners are called with the listener mutex held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/client/account_client.h"
#include "app/client/message_host.h"
#include "app/messages/app_message.h"
#include "app/messages/message_store.h"
#include "base/dispatch/dispatch_component.h"
#include "base/logging/logger.h"
#include "base/sync/wait_handler.h"
#include "base/sync/waitable_timer.h"
#include "base/threading/msg_loop_handle.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"

namespace tqnet {
class packet_t;
}  // namespace tqnet

namespace app {

class ipc_endpoint_t;
class message_packet_t;
class message_notice_packet_t;

class message_listener_t {
 public:
  virtual ~message_listener_t() = default;
  virtual void on_message(const app_message_t& message) = 0;
  virtual void on_message_removed(std::uint32_t channel) = 0;
  virtual void on_no_message(std::uint32_t channel) = 0;
  // Present but not displayable.
  virtual void on_message_unavailable(std::uint32_t channel) = 0;
};

struct message_system_options_t {
  // Where the channels' image folders lie; empty: "msg_thumbnails" of the
  // user data directory.
  base::string_t image_root;
  // Microseconds since 1970; empty: the wall clock.
  std::function<std::uint64_t()> clock;
};

class message_system_t : public base::dispatch_component_t,
                         public download_listener_t,
                         public account_listener_t {
 public:
  static constexpr const char* key_channel_states = "tq.msg.channels_states";
  static constexpr const char* key_messages = "tq.msg.data";

  message_system_t(base::event_dispatcher_t* dispatcher, config::config_provider_t* provider,
                   i_message_host_t* host, message_system_options_t options = {});
  ~message_system_t() override;

  // Installs the 0x36 and 0x56 handlers on the endpoint (off the old one).
  void attach_endpoint(ipc_endpoint_t* endpoint);
  // In place of an endpoint (tests): where requests go; handlers are called
  // by the caller.
  void attach_sender(std::function<bool(const tqnet::packet_t&)> sender);

  void set_language(const base::string_t& language);
  void set_dpi(std::uint16_t dpi);
  base::string_t language();

  void request_channel(std::uint32_t channel);
  bool get_message(std::uint32_t channel, app_message_t& message);
  void add_listener(message_listener_t* listener);
  // One-shot: told once about the channel, which is requested at once.
  void add_channel_listener(std::uint32_t channel, message_listener_t* listener);
  void remove_listener(message_listener_t* listener);
  void suspend_message(const app_message_t& message);
  // Sends 0x47 when the message's report flags hold the event's bit.
  void report_user_action(std::uint8_t event, const app_message_t& message);
  static std::vector<std::uint32_t> frontend_channels();

  void on_message_reply(const base::auto_acquire_t<message_packet_t>& reply);
  void on_message_notice(const base::auto_acquire_t<message_notice_packet_t>& notice);

  void on_download(const base::string_t& name, const base::string_t& directory, std::uint8_t status,
                   std::uint32_t value) override;
  void on_login(const result_t& result, const base::string_t& account_name) override;
  void on_logout(const result_t& result, const base::string_t& account_name) override;

  // Stored image files.
  base::string_t image_directory(std::uint32_t channel);
  base::string_t image_path(const app_message_t& message);
  static base::auto_blob_t read_image_file(const base::string_t& path);
  static void write_image_file(const base::string_t& path, const base::auto_blob_t& bytes);

  // The state of a channel (active when not in the table).
  std::uint32_t channel_state(std::uint32_t channel);
  void set_channel_state(std::uint32_t channel, std::uint32_t state);

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  std::uint64_t now();
  bool send(const tqnet::packet_t& packet);
  void send_request(std::uint32_t channel, const base::string_t& id,
                    const base::auto_blob_t& token);
  void refresh(bool with_requests);
  void reset(bool with_requests);
  void post(std::function<void()> work);
  void detach();

  template <class F>
  void notify(std::uint32_t channel, F call);
  void notify_message(const app_message_t& message);
  void notify_no_message(std::uint32_t channel);
  void notify_removed(std::uint32_t channel);

  void start_image_download(const app_message_t& message);
  void cancel_image_downloads(std::uint32_t channel);

  void save_channel_states();
  void load_channel_states();
  void apply_channel_states();
  void save_messages();
  void load_messages();

  bool started() { return state() == started_state; }
  static constexpr std::int32_t started_state = 2;

  base::logger_t log_{"message_system"};
  base::waitable_timer_t timer_;
  std::unique_ptr<base::wait_handler_t> timer_handler_;
  ipc_endpoint_t* endpoint_ = nullptr;
  std::function<bool(const tqnet::packet_t&)> sender_;
  std::recursive_mutex link_mutex_;
  base::string_t language_;
  std::atomic<std::uint16_t> dpi_{0};

  std::recursive_mutex listener_mutex_;
  std::vector<message_listener_t*> listeners_;
  std::map<std::uint32_t, std::vector<message_listener_t*>> channel_listeners_;
  std::recursive_mutex message_mutex_;
  message_table_t messages_;
  // The stored list as this component last wrote it.
  base::string_t written_messages_;
  std::recursive_mutex state_mutex_;
  channel_states_t states_;
  std::recursive_mutex download_mutex_;
  std::map<base::string_t, std::uint32_t> downloads_;

  config::config_provider_t* provider_;
  i_message_host_t* host_;
  message_system_options_t options_;
  std::uint32_t account_listener_id_ = 0;
  // Whether an account was signed in, as far as this component heard.
  std::atomic<bool> signed_in_{false};
  base::msg_loop_handle_t loop_;
  std::unique_ptr<config::config_item_t<base::string_t>> states_item_;
  std::unique_ptr<config::config_item_t<base::string_t>> messages_item_;
  std::unique_ptr<config::config_item_t<base::string_t>> language_item_;
  std::unique_ptr<config::config_item_t<std::uint32_t>> id_item_;
};

}  // namespace app
