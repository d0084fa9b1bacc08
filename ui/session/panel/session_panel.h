#pragma once
// The session panel: what the outgoing session drives its window through
// (its user interface, display panel, permission listener, and the remote
// image's window). The session calls it from its own threads; every call
// that touches the window moves to the main thread through one posting
// handle, queued (the caller goes on) or sent (the caller waits), in the
// order the calls were made. Destroying the panel, from any thread, stops
// the handle first: calls still queued are dropped and later ones never
// run. The dialogs' handlers hold a liveness token, so a button pressed
// after the panel went does nothing.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/threading/msg_loop_handle.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "imaging/remote/session_window.h"
#include "platform/main_queue.h"
#include "session/outgoing/session_interfaces.h"
#include "session/outgoing/session_ui.h"
#include "ui/session/panel/panel_view.h"
#include "ui/session/panel/session_activity.h"
#include "ui/session/panel/session_requests.h"

namespace ui {

struct panel_context_t {
  // The main thread's queue and the posting interface over it.
  platform::main_queue_t* queue = nullptr;
  base::i_msg_loop_t* main_loop = nullptr;
  app::i_ui_texts_t* texts = nullptr;
  // Null: the desktop is not kept awake.
  session_activity_t* activity = nullptr;
  // The settings the dialogs read; null reads every setting as off.
  config::config_provider_t* settings = nullptr;
  // The frontend's comment and open-sessions requests; null: none.
  i_session_requests_t* requests = nullptr;
};

// The channel ids of a panel besides the remote monitors (0 and up).
inline constexpr std::int32_t channel_none = -1;
inline constexpr std::int32_t channel_file_manager = -2;
inline constexpr std::int32_t channel_playback = -3;
inline constexpr std::int32_t channel_vpn = -5;

class session_panel_t final : public app::i_session_ui_t,
                              public app::i_display_panel_t,
                              public app::i_permission_listener_t,
                              public imaging::i_session_window_t {
 public:
  // Main thread. `view` belongs to the window, which may close it first.
  session_panel_t(const panel_context_t& context, panel_view_t* view);
  // Any thread, while the main thread runs its queue.
  ~session_panel_t() override;
  session_panel_t(const session_panel_t&) = delete;
  session_panel_t& operator=(const session_panel_t&) = delete;

  // Before the session starts: whom the dialogs answer (not owned), and a
  // password entered at the first password request instead of asking.
  void attach(app::panel_listener_t* listener);
  // Main thread: the window went to another panel; this one shows nothing
  // from now on.
  void release_view() { view_ = nullptr; }
  // Main thread: the view this panel shows in; null once released.
  panel_view_t* view() const { return view_.data(); }
  void set_preset_password(const base::string_t& password);

  // Sent: the title from the session; the first call begins the panel's
  // one session activity.
  void refresh_title();
  QString title() const;

  // Display channels: stores the id at once (serialised with itself) and
  // has the window show it; an id of no channel is logged and stored.
  void set_channel(std::int32_t channel);
  std::int32_t channel() const { return channel_.load(); }
  // Main thread, the user's choice of a channel: stored as above, and a
  // monitor is asked of the session.
  void choose_channel(std::int32_t channel);
  // Main thread: the session a channel choice asks (null: none).
  void set_controller(app::frontend_controller_t* controller);
  // Posted: leaves the dialog for the content of the current channel,
  // unless an error dialog must stay.
  void restore_content_view();

  std::uint32_t state_dialog() const { return state_dialog_.load(); }
  std::uint32_t error_dialog() const { return error_dialog_.load(); }
  std::uint32_t session_id() const { return session_id_.load(); }
  std::uint32_t client_id() const { return client_id_.load(); }
  std::vector<std::string> monitor_names() const;

  // i_auth_prompt_t / i_session_ui_t
  void show_dialog(std::uint32_t kind, const result_t& result) override;
  void ask_password(std::uint8_t flags, std::uint32_t value) override;
  void ask_two_factor_code() override;
  void show_error(std::uint32_t code, std::uint32_t value) override;
  void set_session_id(std::uint32_t session_id) override { session_id_.store(session_id); }
  void set_client_id(std::uint32_t client_id) override { client_id_.store(client_id); }
  void content_view(std::uint32_t packet_id) override;
  void text_composition(std::int32_t) override {}
  void recording_indicator(bool on) override;
  void terminal_user_dialog(std::uint32_t kind, std::uint32_t error_type,
                            const std::vector<app::terminal_user_t>& users,
                            const app::terminal_user_t& current) override;
  // Posted to the feature hooks.
  void playback_progress(std::uint32_t field, std::uint64_t value) override;
  void session_status() override {}
  void peer_info_changed() override;
  void session_closed() override {}
  i_permission_listener_t* permission_listener() override { return this; }
  app::i_display_panel_t* display_panel() override { return this; }
  void remote_restart_dialog(const base::string_t& address, bool credentials) override;
  bool ask_support_request_end(const base::string_t& request) override;

  // Posted: the request dialogs the window offers (elevation, switching
  // sides with the peer named `alias`).
  void request_elevation();
  void request_switch_sides(const base::string_t& alias);
  // Main thread, when the local user closes the window or disconnects:
  // once the remote screen showed with comments on, the comment dialog
  // comes up (once per session) and true is given; `done` runs after its
  // answer. The dialog outlives the panel, so `done` must not reach it.
  bool ask_comment_on_close(std::function<void()> done);
  bool comments_session() const { return user_comments_; }
  void channel_lists(const std::vector<std::int32_t>& states,
                     const std::vector<std::int32_t>& errors) override;

  // i_permission_listener_t: posted.
  void permission_changed(std::uint32_t permission, app::permission_state_t state) override;
  std::optional<app::permission_state_t> permission(std::uint32_t permission) const;

  // i_display_panel_t: the keyboard panel, string compose and relative
  // pointer come with the views that have them.
  void check_string_compose(std::int32_t) override;
  void set_key_suppression(bool) override {}
  void show_keyboard(bool) override {}
  bool keyboard_shown() override { return false; }
  // Posted: the compose field follows the local layout the session saw
  // change.
  void local_layout_changed(std::int32_t) override;
  std::uint32_t keyboard_layout(std::int32_t) override { return 0; }
  void relative_mouse_prompt(int) override {}
  void relative_input_started() override {}
  void relative_input_ended() override {}
  bool move_pointer(std::int32_t, std::int32_t) override { return false; }
  bool show_cursor(bool) override { return false; }
  bool confine_cursor(bool) override { return false; }
  void capture_notice(int) override {}
  bool current_viewport(app::viewport_geometry_t&) override { return false; }
  bool active_content(std::int32_t&, std::int32_t&) override { return false; }
  bool view_size(std::uint32_t&, std::uint32_t&) override { return false; }
  // Posted to the window's whiteboard palette.
  void whiteboard_tool_changed(std::uint8_t tool) override;

  // imaging::i_session_window_t
  void show_content_state(std::uint32_t state, std::int32_t category, std::int32_t code) override;
  void add_monitor_entry(std::uint32_t index, const std::string& name) override;
  void mark_monitor(std::uint32_t index) override { marked_monitor_.store(index); }
  void select_marked_monitor() override;
  void image_size_changed() override {}
  void set_highlight(bool, const base::rect_t&) override {}
  bool is_window_active() override;
  void screenshot_written(const std::string& path, const std::string& error) override;

  // Main thread: where the player's reports and the changes of the peer
  // information go (the feature views of the window).
  struct feature_hooks_t {
    std::function<void(std::uint32_t field, std::uint64_t value)> playback;
    std::function<void()> peer_info;
  };
  void set_feature_hooks(feature_hooks_t hooks) { feature_hooks_ = std::move(hooks); }

  // Main thread: told of each state dialog, error dialog and permission the
  // panel applies there ("state <n>", "error <n>", "permission <n> <bits>").
  void set_probe(std::function<void(const std::string&)> probe) { probe_ = std::move(probe); }

  static constexpr std::uint32_t max_monitors = 64;

 private:
  void probe(const std::string& action);
  void tell_screenshot(std::string path, std::string error);
  bool on_main() const { return context_.queue->is_queue_thread(); }
  // The hop: on the main thread `method` runs at once; elsewhere a call of
  // it with copies of `values` is queued (post) or queued and waited for
  // (send) through hop_.
  template <typename M, typename... V>
  void post_or_run(M method, const V&... values) {
    if (on_main()) {
      (this->*method)(values...);
    } else {
      hop_.post(base::ret_method_t<void>(this, method, values...), this);
    }
  }
  template <typename M, typename... V>
  void send_or_run(M method, const V&... values) {
    if (on_main()) {
      (this->*method)(values...);
    } else {
      hop_.send(base::ret_method_t<void>(this, method, values...), this);
    }
  }
  // The handlers' guard: the panel still exists.
  std::weak_ptr<void> liveness() const { return alive_; }
  void show_remote();
  void show_state_dialog(std::uint32_t kind, result_t result);
  void show_error_dialog(std::uint32_t kind);
  void show_password_dialog(std::uint32_t flags, std::uint32_t value);
  void show_two_factor_dialog();
  void show_elevation_dialog();
  void show_switch_sides_dialog(base::string_t alias);
  void show_remote_restart_dialog(base::string_t address, bool credentials);
  void show_support_queue_dialog(base::string_t request);
  void show_terminal_user_dialog(std::uint32_t error_type, std::vector<app::terminal_user_t> users,
                                 app::terminal_user_t current);
  void dismiss_dialog_unless(std::vector<std::int32_t> states, std::vector<std::int32_t> errors);
  void apply_compose_check();
  void apply_permission(std::uint32_t permission, app::permission_state_t state);
  void register_channel(std::int32_t channel, std::string name);
  void show_channel(std::int32_t channel);
  void show_recording(bool on);
  void apply_playback(std::uint32_t field, std::uint64_t value);
  void apply_peer_info();
  void apply_whiteboard_tool(std::uint32_t tool);
  void push(content_mode_t mode);
  void pop();
  void terminate();

  panel_context_t context_;
  base::logger_t logger_{"session_panel"};
  // Main thread only.
  QPointer<panel_view_t> view_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<session_activity_t::token_t> activity_;
  std::function<void(const std::string&)> probe_;
  feature_hooks_t feature_hooks_;
  // The view's flag, shared so that any thread may read it.
  std::shared_ptr<std::atomic<bool>> window_active_;
  result_t state_result_;
  std::int32_t error_repeat_ = 0;
  // A password went to the peer in this attempt: the next request says it
  // was refused.
  bool password_sent_ = false;
  // The remote screen showed while comments were on, and the comment on a
  // local close was asked for.
  bool comment_on_close_ = false;
  bool user_comments_ = false;
  // Off-thread fields.
  std::atomic<app::panel_listener_t*> listener_{nullptr};
  std::atomic<std::uint32_t> state_dialog_{0};
  std::atomic<std::uint32_t> error_dialog_{0};
  std::atomic<std::uint32_t> session_id_{0};
  std::atomic<std::uint32_t> client_id_{0};
  std::atomic<std::int32_t> channel_{channel_none};
  std::atomic<std::uint32_t> marked_monitor_{0};
  std::mutex channel_lock_;
  app::frontend_controller_t* controller_ = nullptr;  // under channel_lock_
  mutable std::mutex lock_;
  QString title_;                                                               // under lock_
  std::optional<base::string_t> preset_password_;                               // under lock_
  std::vector<std::string> monitors_;                                           // under lock_
  std::vector<std::pair<std::uint32_t, app::permission_state_t>> permissions_;  // under lock_
  // Last: stopped first in the destructor.
  base::msg_loop_handle_t hop_;
};

}  // namespace ui
