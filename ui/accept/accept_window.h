#pragma once
// The controlled side's accept window: one per backend process, made with
// the first incoming session. It keeps the ordered list of connections,
// makes an acceptor with itself as listener for each incoming session,
// brings the acceptors' reports (from core threads) to its panes on the
// main thread, and tells the input injector which injected pointer events
// would land on its controls, so that no peer can operate it.
//
// The window has three panes side by side: the list of connected users (a
// sidebar shown while exactly two or more connections arrived), the
// connection view and the chat pane (opened on demand).

#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/threading/msg_loop_handle.h"
#include "channels/accept/session_acceptor.h"
#include "ui/accept/accept_chat_pane.h"
#include "ui/accept/accept_window_ops.h"
#include "ui/accept/connection_view.h"
#include "ui/accept/remote_connection.h"
#include "ui/accept/waiting_other_apps.h"

namespace ui {

struct accept_window_env_t {
  // For the acceptors: settings, texts, the main thread's loop.
  app::acceptor_env_t acceptor;
  connection_view_env_t view;
  // The event being handled was injected by a peer; empty: never.
  std::function<bool()> remote_event;
  // Whether the accept window's own top-level window is the topmost at
  // the global point (the X stacking order); empty: its frame holds it.
  std::function<bool(int x, int y)> topmost_at;
};

// The accept window stands out from the desktop: light on a dark desktop,
// dark on a light one (`desktop` is the application's palette).
QPalette contrasting_palette(const QPalette& desktop);

class accept_window_t final : public app::i_session_acceptor_listener_t,
                              public i_accept_window_ops_t {
 public:
  enum : std::int32_t { pane_users = 0, pane_connection = 1, pane_chat = 2 };

  // On the main thread.
  explicit accept_window_t(accept_window_env_t env);
  ~accept_window_t() override;
  accept_window_t(const accept_window_t&) = delete;
  accept_window_t& operator=(const accept_window_t&) = delete;

  // Any thread: the session's acceptor, its connection added, shown and
  // selected (the caller waits for the main thread).
  std::shared_ptr<app::session_acceptor_t> add_connection(app::i_acceptor_session_t& session);
  void bring_to_front();
  // Nothing posted afterwards runs.
  void shut_down();
  // Main thread, on the desktop's logout notice: the sheet that waits for
  // the other programs' windows; `answered` gets whether the backend ends.
  void wait_for_other_apps(platform::i_window_stack_t& stack,
                           std::function<void(bool quit)> answered,
                           std::unique_ptr<i_second_ticker_t> ticker = nullptr);
  // Selects the first connection with an unread message (the dock's click).
  void show_first_unread();

  // Any thread: whether an injected pointer event at (x, y) with `buttons`
  // may be injected; `blocked` tells whether it was the window's to block.
  bool filter_pointer(int x, int y, std::uint32_t buttons, bool& blocked);
  // Any thread: injected keys wait while a control of the window has the
  // input focus.
  bool holds_keys() const { return focused_.load(); }
  // Any thread: shown and not minimised, as last seen.
  bool shows() const {
    std::lock_guard<std::mutex> lock(areas_mutex_);
    return visible_;
  }

  // i_accept_window_ops_t, main thread.
  int index_of(const remote_connection_t* connection) const override;
  void select_connection(int index) override;
  void remove_connection(remote_connection_t* connection) override;
  void decline_or_disconnect(remote_connection_t* connection) override;
  void refresh(remote_connection_t* connection) override;
  void reload_users_list() override;
  void toggle_sidebar() override;
  void toggle_chat() override;
  bool chat_collapsed() const override;
  void unread_changed() override { changed(); }
  bool remote_event() const override { return env_.remote_event && env_.remote_event(); }

  // Main thread: a connection came, went, changed state or got a message.
  std::function<void()> connections_changed;

  QWidget* window() const { return frame_.get(); }
  connection_view_t* connection_view() const { return view_; }
  accept_chat_pane_t* chat_pane() const { return chat_; }
  QListWidget* users_list() const { return users_; }
  bool pane_collapsed(int pane) const;
  const std::vector<std::unique_ptr<remote_connection_t>>& connections() const {
    return connections_;
  }
  remote_connection_t* shown() const { return view_->connection(); }
  // The secure controls' rectangles as the filter sees them (refreshed on
  // the main thread while the window shows).
  void update_secure_areas();

  // i_session_acceptor_listener_t, any thread.
  void on_switch_sides_allowed(app::session_acceptor_t& acceptor, bool allowed) override;
  void on_connection_type(app::session_acceptor_t& acceptor, std::uint32_t type) override;
  void on_end_result(app::session_acceptor_t& acceptor, const result_t& result) override;
  void on_state_changed(app::session_acceptor_t& acceptor) override;
  void on_encryption_texts(app::session_acceptor_t& acceptor) override;
  void on_chat_activity(app::session_acceptor_t& acceptor, bool received) override;
  void on_object_handed_over(app::session_acceptor_t& acceptor,
                             base::auto_acquire_t<base::acquirable_t> object) override;
  void pass_through_1(app::session_acceptor_t&, std::uint32_t) override {}
  void on_granted_by_credential(app::session_acceptor_t&) override {}
  void pass_through_3(app::session_acceptor_t&, std::uint32_t) override {}
  void pass_through_4(app::session_acceptor_t&, std::uint32_t) override {}
  std::uint32_t query_value(app::session_acceptor_t&) override { return 0; }
  std::vector<std::uint64_t> pending_items(app::session_acceptor_t&) override { return {}; }
  void tick(app::session_acceptor_t& acceptor) override;
  // The peer's notice that it records the session (non-zero) or no longer.
  void on_peer_value(app::session_acceptor_t& acceptor, std::uint8_t recorded) override;
  void on_files_available(app::i_acceptor_session_t* session, std::uint8_t shown,
                          std::uint64_t key) override;
  void on_file_progress(std::uint64_t key, std::uint64_t done, std::uint64_t total) override;
  void on_profiles(app::session_acceptor_t& acceptor,
                   const std::vector<base::string_t>& profiles) override;
  void on_selected_profile(app::session_acceptor_t& acceptor,
                           const base::string_t& profile) override;

 private:
  bool on_main() const;
  // Runs `work` on the main thread: at once there, else posted.
  void on_main_thread(std::function<void()> work);
  remote_connection_t* find(const app::session_acceptor_t* acceptor) const;
  std::shared_ptr<app::session_acceptor_t> add_on_main(app::i_acceptor_session_t& session);
  void state_changed(remote_connection_t& connection);
  void chat_activity(remote_connection_t& connection, bool received);
  void profiles_changed(remote_connection_t& connection);
  void show_hide_users_column();
  void set_collapsed(int pane, bool collapsed);
  void fill_users_list();
  void changed();

  accept_window_env_t env_;
  base::msg_loop_handle_t handle_;
  std::unique_ptr<QWidget> frame_;
  QSplitter* split_ = nullptr;
  QListWidget* users_ = nullptr;
  connection_view_t* view_ = nullptr;
  accept_chat_pane_t* chat_ = nullptr;
  QTimer areas_timer_;
  std::vector<std::unique_ptr<remote_connection_t>> connections_;
  bool skip_selection_ = false;
  // The controls' places as last logged.
  std::string places_logged_;

  // What the filter reads off the main thread.
  mutable std::mutex areas_mutex_;
  bool visible_ = false;
  QRect frame_area_;
  std::vector<QRect> secure_areas_;
  std::atomic<bool> focused_{false};
};

}  // namespace ui
