#pragma once
// The accept window's view of one incoming session: the state it shows, the
// session's chat with its status lines, and every report of the session
// passed on to the window's listener. Built on the main thread; the session
// reports from its own threads, so the shown state sits under a mutex and
// listener calls are made outside it. Chat work runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error/result.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/threading/msg_loop_handle.h"
#include "channels/accept/accept_commands.h"
#include "channels/chat/chat_session.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "protocol/records/user_identity.h"

namespace app {

class session_acceptor_t;

// What the acceptor asks of its incoming session.
class i_acceptor_session_t {
 public:
  virtual ~i_acceptor_session_t() = default;
  virtual user_identity_t own_identity() = 0;
  virtual user_identity_t remote_identity() = 0;
  virtual std::uint32_t session_type() = 0;
  virtual std::int64_t elapsed_us() = 0;
  virtual base::string_t first_vpn_address() = 0;
  virtual base::string_t second_vpn_address() = 0;
  // Sends the local user's chat texts; may be null.
  virtual i_chat_sender_t* chat_sender() = 0;
  // Kept for the accept window.
  virtual void* extra() = 0;
  // The accept window's commands; null where nobody may answer.
  virtual i_accept_commands_t* accept_commands() { return nullptr; }
};

// The accept window. Every call but the two file calls names the acceptor.
class i_session_acceptor_listener_t {
 public:
  virtual ~i_session_acceptor_listener_t() = default;
  virtual void on_switch_sides_allowed(session_acceptor_t& acceptor, bool allowed) = 0;
  virtual void on_connection_type(session_acceptor_t& acceptor, std::uint32_t type) = 0;
  virtual void on_end_result(session_acceptor_t& acceptor, const result_t& result) = 0;
  virtual void on_state_changed(session_acceptor_t& acceptor) = 0;
  virtual void on_encryption_texts(session_acceptor_t& acceptor) = 0;
  // True for a received text or a VPN line, false for a sent text.
  virtual void on_chat_activity(session_acceptor_t& acceptor, bool received) = 0;
  virtual void on_object_handed_over(session_acceptor_t& acceptor,
                                     base::auto_acquire_t<base::acquirable_t> object) = 0;
  virtual void pass_through_1(session_acceptor_t& acceptor, std::uint32_t value) = 0;
  virtual void on_granted_by_credential(session_acceptor_t& acceptor) = 0;
  virtual void pass_through_3(session_acceptor_t& acceptor, std::uint32_t value) = 0;
  virtual void pass_through_4(session_acceptor_t& acceptor, std::uint32_t value) = 0;
  virtual std::uint32_t query_value(session_acceptor_t& acceptor) = 0;
  virtual std::vector<std::uint64_t> pending_items(session_acceptor_t& acceptor) = 0;
  virtual void tick(session_acceptor_t& acceptor) = 0;
  virtual void on_peer_value(session_acceptor_t& acceptor, std::uint8_t value) = 0;
  virtual void on_files_available(i_acceptor_session_t* session, std::uint8_t shown,
                                  std::uint64_t key) = 0;
  virtual void on_file_progress(std::uint64_t key, std::uint64_t done, std::uint64_t total) = 0;
  virtual void on_profiles(session_acceptor_t& acceptor,
                           const std::vector<base::string_t>& profiles) = 0;
  virtual void on_selected_profile(session_acceptor_t& acceptor, const base::string_t& profile) = 0;
};

// The reports the incoming session makes.
class i_session_acceptor_t {
 public:
  virtual ~i_session_acceptor_t() = default;
  virtual void on_chat_message(const base::string_t& text) = 0;
  virtual void set_switch_sides_allowed(bool allowed) = 0;
  virtual void set_end_result(const result_t& result) = 0;
  virtual void set_connection_type(std::uint32_t type) = 0;
  virtual void on_state_event(std::uint32_t event, bool scam_suspect) = 0;
  virtual void set_encryption_texts(const base::string_t& first, const base::string_t& second) = 0;
  virtual void pass_through_1(std::uint32_t value) = 0;
  virtual void on_granted_by_credential() = 0;
  virtual void pass_through_3(std::uint32_t value) = 0;
  virtual void pass_through_4(std::uint32_t value) = 0;
  virtual std::uint32_t query_value() = 0;
  virtual std::vector<std::uint64_t> pending_items() = 0;
  virtual void tick() = 0;
};

// What the backend's application object gives the acceptor.
struct acceptor_env_t {
  config::config_provider_t* settings = nullptr;
  i_ui_texts_t* texts = nullptr;
  base::i_msg_loop_t* main_loop = nullptr;
  std::function<bool()> on_main_thread;
  // The backend talks to the system-wide service (block input, VPN and
  // restart need it).
  bool global_service = false;
};

class session_acceptor_t : public base::acquirable_t,
                           public i_session_acceptor_t,
                           private i_chat_session_host_t {
 public:
  enum : std::uint32_t {
    state_created = 0,
    state_pending = 1,
    state_running = 2,
    state_ended = 6,
  };
  enum : std::uint32_t {
    event_request = 1,
    event_running = 2,
    event_refresh = 5,
    event_ended = 6,
  };
  enum : std::uint32_t {
    sub_none = 0,
    sub_scam_suspect = 1,
    sub_canceled = 2,
    sub_session_warning = 3,
  };

  // On the main thread. The listener may be null.
  session_acceptor_t(const acceptor_env_t& env, i_acceptor_session_t* session,
                     i_session_acceptor_listener_t* listener);
  ~session_acceptor_t() override;
  session_acceptor_t(const session_acceptor_t&) = delete;
  session_acceptor_t& operator=(const session_acceptor_t&) = delete;

  // The session's reports.
  void on_chat_message(const base::string_t& text) override;
  void set_switch_sides_allowed(bool allowed) override;
  void set_end_result(const result_t& result) override;
  void set_connection_type(std::uint32_t type) override;
  void on_state_event(std::uint32_t event, bool scam_suspect) override;
  void set_encryption_texts(const base::string_t& first, const base::string_t& second) override;
  void pass_through_1(std::uint32_t value) override;
  void on_granted_by_credential() override;
  void pass_through_3(std::uint32_t value) override;
  void pass_through_4(std::uint32_t value) override;
  std::uint32_t query_value() override;
  std::vector<std::uint64_t> pending_items() override;
  void tick() override;
  void on_peer_value(std::uint8_t value);
  void hand_over(base::auto_acquire_t<base::acquirable_t> object);
  void files_available(i_acceptor_session_t* session, bool shown, std::uint64_t key);
  void file_progress(std::uint64_t key, std::uint64_t done, std::uint64_t total);
  void add_vpn_status(bool started);
  void notify_profiles(const std::vector<base::string_t>& profiles);
  void notify_selected_profile(const base::string_t& profile);
  // The session's last step, before it is freed: waits for a window's call
  // into it to return; none reaches it afterwards.
  void detach_session();

  // The window's side. Sends only while a session is attached.
  void send_chat_message(const base::string_t& text);
  void chat_refresh();
  std::uint32_t query_zero() const { return 0; }
  const std::vector<std::unique_ptr<chat_message_t>>& chat_messages() const;

  // Runs `call` with the attached session's commands; its detach waits for
  // the call to return. False (nothing run) without a session. The pointer
  // session() gives is for comparing only: the session may be gone.
  bool with_commands(const std::function<void(i_accept_commands_t&)>& call);
  i_acceptor_session_t* session() const;
  chat_session_t& chat() { return *chat_; }
  bool switch_sides_allowed() const;
  std::uint32_t connection_type() const;
  std::uint32_t state() const;
  std::uint32_t sub_state() const;
  result_t end_result() const;
  bool activity() const;
  bool state_seen() const;
  bool was_scam_suspect() const;
  bool is_file_transfer_session() const { return file_transfer_; }
  bool is_vpn_session() const { return vpn_; }
  void* session_extra() const { return extra_; }
  const user_identity_t& own_identity() const { return own_; }
  const user_identity_t& remote_user() const { return remote_; }
  // `format`'s first two "%s" filled with the two encryption texts.
  base::string_t encryption_text(const base::string_t& format) const;
  // "HH:MM:SS" or "HH:MM"; the last measured duration once detached.
  base::string_t duration_text(bool with_seconds);

 private:
  // The chat's session: the remote user and the session's clock.
  user_identity_t remote_identity() override { return remote_; }
  std::uint64_t duration_us() override;
  base::string_t first_vpn_address() override;
  base::string_t second_vpn_address() override;

  std::uint32_t session_warning_setting() const;
  void measure_duration();
  // Main thread: a status line, then (for the end lines) the chat's end.
  void chat_status(std::int32_t kind, bool own, bool end_chat);

  acceptor_env_t env_;
  i_session_acceptor_listener_t* listener_;
  void* extra_ = nullptr;
  bool file_transfer_ = false;
  bool vpn_ = false;
  user_identity_t own_;
  user_identity_t remote_;

  // Held over every call into the session from the window's side, so a
  // detaching session waits for it; recursive, as a call may end the session
  // on the calling thread. Taken before mutex_.
  std::recursive_mutex calls_mutex_;
  mutable std::mutex mutex_;
  i_acceptor_session_t* session_;
  bool activity_ = false;
  bool state_seen_ = false;
  bool switch_sides_allowed_ = false;
  bool was_scam_suspect_ = false;
  result_t end_result_;
  std::uint32_t connection_type_ = 0;
  std::uint32_t state_ = state_created;
  std::uint32_t sub_state_ = sub_none;
  base::string_t encryption_1_;
  base::string_t encryption_2_;
  std::int64_t last_duration_us_ = 0;

  std::unique_ptr<chat_session_t> chat_;
  base::msg_loop_handle_t handle_;
};

}  // namespace app
