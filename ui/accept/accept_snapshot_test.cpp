// Pictures of the accept window and the session window's chat in known
// states (scripts/ui_snapshots.sh).
#include <QApplication>

#include "ui/accept/accept_test_util.h"
#include "ui/accept/session_chat.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui::testing {
namespace {

using acceptor_t = app::session_acceptor_t;

class accept_snapshot : public accept_window_test {
 protected:
  // Set in the constructor because SetUp, which runs after it, picks the texts by this flag and
  // hands them to the window.
  accept_snapshot() { english_ = true; }

  // Leaves a connection waiting for its answer, with three profiles on offer and _default
  // selected. The scam flag goes in with the request event; the reports come from a second thread
  // through from_core, which also runs their effects before returning.
  std::shared_ptr<acceptor_t> pending(std::uint32_t id, const char* name, bool scam) {
    fake_accept_session_t& s = session(id, name);
    s.remote.alias = base::string_t::format("%u", id);
    auto acceptor = add_from_core(s);
    from_core([&] {
      acceptor->on_state_event(acceptor_t::event_request, scam);
      acceptor->notify_profiles({"_default", "_full_access", "_screen_sharing"});
      acceptor->notify_selected_profile("_default");
    });
    return acceptor;
  }
};

TEST_F(accept_snapshot, pending_request) {
  auto a = pending(123456789, "Bob Example", false);
  window_->connection_view()->permissions_button()->click();
  pump();
  keep_snapshot(*window_->window(), "accept_window_pending");
}

TEST_F(accept_snapshot, two_running_connections_with_the_chat) {
  auto a = pending(123456789, "Bob Example", false);
  auto b = pending(987654321, "Carol Sample", false);
  from_core([&] {
    a->on_state_event(acceptor_t::event_running, false);
    b->on_state_event(acceptor_t::event_running, false);
    // b was added last, so it is the shown connection. This message arrives while the chat pane is
    // still closed, the next one after toggle_chat has opened it.
    b->on_chat_message("Hello, can you see my screen?");
  });
  window_->toggle_chat();
  from_core([&] { b->on_chat_message("The printer dialog is open now."); });
  window_->chat_pane()->field()->setText("Yes, I see it.");
  window_->chat_pane()->send_message();
  pump();
  keep_snapshot(*window_->window(), "accept_window_two_running");
}

TEST_F(accept_snapshot, scam_warning_sheet) {
  auto a = pending(123456789, "Unknown Caller", true);
  ASSERT_NE(window_->connection_view()->scam_sheet(), nullptr);
  // Moves the sheet on by four ticks without waiting. tick_ is empty until a ticker has been
  // started, and calling it then would throw, hence the assertion on the sheet first.
  for (int i = 0; i < 4; ++i) tick_();
  pump();
  keep_snapshot(*window_->connection_view()->scam_sheet(), "accept_scam_sheet");
}

TEST_F(accept_snapshot, session_window_chat) {
  // Declared first and so destroyed last, after the bridge and the view built on it.
  chat_object_t object;
  session_chat_bridge_t bridge(object, &loop_, [this] { return queue_.is_queue_thread(); });
  session_chat_view_t view(bridge);
  object.delegate = &view;
  view.message_received("Hi, I'm connected.", "Alice", false, true);
  view.message_received("Session started", "", false, false);
  view.message_received("Great, please open the settings.", "bob", true, true);
  view.message_received("And then the printer page.", "bob", true, true);
  view.show();
  pump();
  keep_snapshot(view, "session_chat_window");
}

}  // namespace
}  // namespace ui::testing
