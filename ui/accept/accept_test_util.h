/*
 * Runs a real accept window against recording fakes, with the test's thread as the main thread.
 * SetUp wires the window's environment to the fixture's store, texts, probe and ticker; session()
 * makes a fake, add_from_core() hands it to the window from a second thread, and from_core()
 * delivers later reports the same way. Commands the window gives come back as strings from take().
 * Effects posted to the main queue show after pump(), which from_core() calls itself.
 */
#pragma once
// The accept window over fake sessions: the settings store of a service,
// the main queue pumped by Qt's loop, and sessions that record what the
// window commands.

#include <QApplication>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/main_queue_executor.h"
#include "platform/permission_probe.h"
#include "service/security/security_test_util.h"
#include "ui/accept/accept_window.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::testing {

// Plays both the session and its command interface: accept_commands returns the object itself.
// Commands are recorded under a mutex, so they may arrive on another thread than the one calling
// take().
class fake_accept_session_t : public app::i_acceptor_session_t, public app::i_accept_commands_t {
 public:
  app::user_identity_t own_identity() override { return own; }
  app::user_identity_t remote_identity() override { return remote; }
  std::uint32_t session_type() override { return kind; }
  std::int64_t elapsed_us() override { return 0; }
  base::string_t first_vpn_address() override { return ""; }
  base::string_t second_vpn_address() override { return ""; }
  app::i_chat_sender_t* chat_sender() override { return &sender; }
  void* extra() override { return nullptr; }
  app::i_accept_commands_t* accept_commands() override { return this; }

  void accept() override { add("accept"); }
  void close(const result_t& r) override {
    add("close " + std::to_string(r.category) + "/" + std::to_string(r.code));
  }
  void mark_closed_by_user() override { add("marked"); }
  void switch_sides() override { add("switch"); }
  void accept_files() override { add("files"); }
  void set_permission(std::uint32_t p, bool on) override {
    add("perm " + std::to_string(p) + " " + std::to_string(on));
  }
  // One bit per permission: with allowed at 0x5, permissions 0 and 2 are allowed and 1 is not. The
  // p < 32 test comes first because shifting a 32-bit value by 32 or more is undefined.
  bool permission_allowed(std::uint32_t p) override { return p < 32 && ((allowed >> p) & 1) != 0; }
  void select_profile(const base::string_t& name) override {
    add(std::string("profile ") + name.c_str());
  }
  std::uint32_t session_kind() override { return kind; }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    // Hands over the calls and leaves the list empty, so a test sees just what came since the last
    // take().
    return std::exchange(calls, {});
  }

  struct sender_t : app::i_chat_sender_t {
    void send(const base::string_t& text) override { sent.push_back(text.c_str()); }
    std::vector<std::string> sent;
  } sender;
  app::user_identity_t own;
  app::user_identity_t remote;
  std::uint32_t kind = 1;
  std::uint32_t allowed = 0xffffffff;

 private:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

// What the machine grants, as the test says (all at first).
class fake_probe_t : public platform::i_permission_probe_t {
 public:
  bool granted(platform::permission_t permission) override {
    return (granted_bits >> static_cast<int>(permission) & 1) != 0;
  }
  // Bits 0 to 2 are set; changing 7 to 5 withdraws permission 1 alone.
  std::uint32_t granted_bits = 7;
};

class accept_window_test : public app::test::security_store_test {
 protected:
  void SetUp() override {
    app::test::security_store_test::SetUp();
    accept_window_env_t env;
    env.acceptor.settings = &store_;
    app::i_ui_texts_t* texts = english_ ? static_cast<app::i_ui_texts_t*>(&english_texts_)
                                        : static_cast<app::i_ui_texts_t*>(&texts_);
    env.acceptor.texts = texts;
    env.acceptor.main_loop = &loop_;
    env.acceptor.on_main_thread = [this] { return queue_.is_queue_thread(); };
    env.view.texts = texts;
    env.view.settings = &store_;
    env.view.probe = &probe_;
    env.view.show_permissions = [this] { ++permission_windows_; };
    env.view.make_ticker = [this] {
      auto ticker = std::make_unique<hand_ticker_t>(this);
      return std::unique_ptr<i_second_ticker_t>(std::move(ticker));
    };
    env.remote_event = [this] { return remote_; };
    env.topmost_at = [this](int x, int y) { return !topmost_ || topmost_(x, y); };
    window_ = std::make_unique<accept_window_t>(std::move(env));
  }
  void TearDown() override {
    // Stops the window's posts and timer while its queue and sessions still exist.
    window_->shut_down();
    window_.reset();
    app::test::security_store_test::TearDown();
  }

  fake_accept_session_t& session(std::uint32_t id, const char* name) {
    // Held by pointer so that the returned reference stays valid when the vector grows; the
    // window's acceptor is given the session's address.
    sessions_.push_back(std::make_unique<fake_accept_session_t>());
    fake_accept_session_t& made = *sessions_.back();
    made.remote.client_id = id;
    made.remote.display_name = name;
    made.own.client_id = 7;
    return made;
  }

  // Added from a thread of its own, as the backend's core does.
  std::shared_ptr<app::session_acceptor_t> add_from_core(fake_accept_session_t& s) {
    std::shared_ptr<app::session_acceptor_t> made;
    std::atomic<bool> done{false};
    std::thread core([&] {
      made = window_->add_connection(s);
      done.store(true);
    });
    // add_connection blocks the core thread until the main loop has run its post, so events must
    // be pumped before join(); joining first would wait forever.
    const bool ran = run_events_until([&] { return done.load(); });
    core.join();
    EXPECT_TRUE(ran);
    return made;
  }

  // A report from a core thread, with its effects run on the main thread.
  void from_core(const std::function<void()>& report) {
    std::thread core(report);
    // The window's reports return without waiting for the main thread, so joining before pumping
    // works here. add_connection, which does wait, needs add_from_core instead.
    core.join();
    pump();
  }
  void pump() {
    run_events_until([this] { return loop_.queued_count() == 0; });
    QApplication::processEvents();
  }

  // The scam sheet's seconds, moved by the test.
  class hand_ticker_t : public i_second_ticker_t {
   public:
    explicit hand_ticker_t(accept_window_test* test) : test_(test) {}
    void start(std::function<void()> tick) override { test_->tick_ = std::move(tick); }
    void stop() override { test_->tick_ = nullptr; }

   private:
    accept_window_test* test_;
  };

  // Members are destroyed in reverse order: the pump and the loop refer to the queue and so come
  // after it, and window_ stands last, to go before the sessions and texts it uses.
  platform::main_queue_t queue_;
  main_queue_pump_t pump_{queue_};
  app::main_queue_loop_t loop_{queue_};
  table_texts_t texts_;
  // The program's own words, for pictures (set before SetUp).
  bool english_ = false;
  table_texts_t english_texts_{english_table()};
  bool remote_ = false;
  fake_probe_t probe_;
  int permission_windows_ = 0;
  // The stacking order's answer; empty: the window is on top.
  std::function<bool(int, int)> topmost_;
  std::function<void()> tick_;
  std::vector<std::unique_ptr<fake_accept_session_t>> sessions_;
  std::unique_ptr<accept_window_t> window_;
};

}  // namespace ui::testing
