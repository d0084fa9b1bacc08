#include "channels/accept/session_acceptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/msg_loop.h"
#include "channels/accept/acceptor_test_util.h"
#include "channels/chat/chat_test_util.h"

namespace app {
namespace {

class fake_session_t : public i_acceptor_session_t {
 public:
  user_identity_t own_identity() override { return own; }
  user_identity_t remote_identity() override { return remote; }
  std::uint32_t session_type() override { return type; }
  std::int64_t elapsed_us() override { return elapsed; }
  base::string_t first_vpn_address() override { return "10.0.0.1"; }
  base::string_t second_vpn_address() override { return "10.0.0.2"; }
  i_chat_sender_t* chat_sender() override { return &sender; }
  void* extra() override { return this; }

  struct sender_t : i_chat_sender_t {
    void send(const base::string_t& text) override { sent.push_back(text.c_str()); }
    std::vector<std::string> sent;
  } sender;
  user_identity_t own;
  user_identity_t remote;
  std::uint32_t type = 1;
  std::int64_t elapsed = 0;
};

using listener_t = test::recording_acceptor_listener_t;

class session_acceptor_test_t : public ::testing::Test {
 protected:
  session_acceptor_test_t() {
    session_.own.client_id = 7;
    session_.own.display_name = "Alice";
    session_.remote.client_id = 123;
    session_.remote.alias = "bob";
    session_.remote.display_name = "";
  }

  base::auto_acquire_t<session_acceptor_t> make(const std::string& settings = "",
                                                bool with_listener = true) {
    settings_.push_back(std::make_unique<test::chat_settings_t>(settings));
    acceptor_env_t env;
    env.settings = settings_.back().get();
    env.texts = &texts_;
    env.main_loop = &loop_;
    env.on_main_thread = [] { return true; };
    return base::auto_acquire_t<session_acceptor_t>(
        new session_acceptor_t(env, &session_, with_listener ? &listener_ : nullptr));
  }

  // "kind sender" of every chat line.
  static std::vector<std::string> lines(session_acceptor_t& acceptor) {
    std::vector<std::string> out;
    for (const auto& m : acceptor.chat_messages()) {
      out.push_back(std::to_string(m->kind) + " " + m->sender.c_str());
    }
    return out;
  }

  std::vector<std::unique_ptr<test::chat_settings_t>> settings_;  // one per acceptor
  test::chat_texts_t texts_;
  base::msg_loop_t loop_;
  fake_session_t session_;
  listener_t listener_;
};

using strings_t = std::vector<std::string>;

TEST_F(session_acceptor_test_t, a_request_shows_the_scam_mark_or_the_session_warning) {
  struct row_t {
    const char* setting;
    bool scam;
    std::uint32_t sub_state;
  };
  const row_t rows[] = {
      {"", false, 0},  // missing reads as 0
      {"tq.session_warning.show=0\n", false, 0},
      {"tq.session_warning.show=2\n", false, 3},
      {"tq.session_warning.show=x\n", false, 0},  // no number
      {"tq.session_warning.show=0\n", true, 1},
      {"tq.session_warning.show=1\n", true, 1},
  };
  for (const row_t& row : rows) {
    auto acceptor = make(row.setting);
    listener_.take();
    acceptor->on_state_event(1, row.scam);
    EXPECT_EQ(acceptor->state(), 1u) << row.setting;
    EXPECT_EQ(acceptor->sub_state(), row.sub_state) << row.setting << row.scam;
    EXPECT_EQ(acceptor->was_scam_suspect(), row.scam);
    EXPECT_TRUE(acceptor->state_seen());
    EXPECT_EQ(lines(*acceptor), strings_t{"6 Alice"});
    EXPECT_EQ(listener_.take(), strings_t{"state 1/" + std::to_string(row.sub_state)});
  }
}

TEST_F(session_acceptor_test_t, follows_the_state_table) {
  struct row_t {
    const char* name;
    std::vector<std::uint32_t> events;
    std::uint32_t state;
    std::uint32_t sub_state;
    strings_t lines;
  };
  const row_t rows[] = {
      {"accepted", {1, 2}, 2, 0, {"6 Alice", "9 Alice"}},
      {"3 and 4 as 1 and 2", {3, 4}, 2, 0, {"6 Alice", "9 Alice"}},
      {"canceled before acceptance", {1, 6}, 6, 2, {"6 Alice", "7 bob"}},
      {"ended while running", {1, 2, 6}, 6, 0, {"6 Alice", "9 Alice", "10 bob"}},
      {"second request clears the mark", {1, 1}, 1, 0, {"6 Alice"}},
      {"running without request", {2}, 2, 0, {}},
      {"refresh keeps the state and the warning", {1, 5}, 1, 3, {"6 Alice"}},
      {"refresh of the end", {1, 6, 5}, 6, 2, {"6 Alice", "7 bob"}},
      {"no transition out of the end", {1, 6, 2}, 2, 2, {"6 Alice", "7 bob"}},
      {"unknown event", {1, 9}, 9, 3, {"6 Alice"}},
  };
  for (const row_t& row : rows) {
    auto acceptor = make("tq.session_warning.show=1\n");
    listener_.take();
    for (const std::uint32_t e : row.events) acceptor->on_state_event(e, false);
    EXPECT_EQ(acceptor->state(), row.state) << row.name;
    EXPECT_EQ(acceptor->sub_state(), row.sub_state) << row.name;
    EXPECT_EQ(lines(*acceptor), row.lines) << row.name;
    // Every event notifies, transition or not.
    EXPECT_EQ(listener_.take().size(), row.events.size()) << row.name;
  }
}

TEST_F(session_acceptor_test_t, after_the_end_the_chat_is_closed_and_the_last_duration_is_kept) {
  auto acceptor = make();
  session_.elapsed = 3723000000;  // 1:02:03
  acceptor->on_state_event(1, false);
  acceptor->on_state_event(2, false);
  acceptor->on_chat_message("hi");
  acceptor->send_chat_message("hello");
  EXPECT_EQ(session_.sender.sent, strings_t{"hello"});
  EXPECT_TRUE(acceptor->activity());
  acceptor->set_end_result(result_t::from_desk_rt_code(4));
  acceptor->on_state_event(6, false);
  acceptor->detach_session();
  session_.elapsed = 99000000000;

  EXPECT_EQ(acceptor->session(), nullptr);
  EXPECT_EQ(acceptor->duration_text(true), "01:02:03");
  EXPECT_EQ(acceptor->duration_text(false), "01:02");
  EXPECT_EQ(acceptor->end_result().category, result_category_session_end);
  EXPECT_EQ(acceptor->end_result().code, 4u);
  acceptor->send_chat_message("too late");
  acceptor->on_chat_message("too late");
  EXPECT_EQ(session_.sender.sent, strings_t{"hello"});
  EXPECT_EQ(lines(*acceptor), (strings_t{"6 Alice", "9 Alice", "0 bob", "0 Me", "10 bob"}));
  // The closing line carries the session's length.
  EXPECT_NE(std::string(acceptor->chat_messages().back()->text.c_str()).find("01:02:03"),
            std::string::npos);
  EXPECT_EQ(listener_.take(), (strings_t{"state 1/0", "state 2/0", "chat 1", "chat 0", "end 5/4",
                                         "state 6/0", "chat 1"}));
}

TEST_F(session_acceptor_test_t, reports_pass_to_the_listener_and_nothing_fails_without_one) {
  session_.type = 200;
  auto acceptor = make();
  EXPECT_TRUE(acceptor->is_vpn_session());
  EXPECT_FALSE(acceptor->is_file_transfer_session());
  EXPECT_EQ(acceptor->session_extra(), &session_);
  listener_.take();
  acceptor->set_switch_sides_allowed(false);  // unchanged: no call
  acceptor->set_switch_sides_allowed(true);
  acceptor->set_connection_type(2);
  acceptor->set_encryption_texts("AES", "256");
  acceptor->pass_through_1(1);
  acceptor->on_granted_by_credential();
  acceptor->pass_through_3(3);
  acceptor->pass_through_4(4);
  EXPECT_EQ(acceptor->query_value(), 42u);
  EXPECT_EQ(acceptor->pending_items(), (std::vector<std::uint64_t>{5, 6}));
  acceptor->tick();
  acceptor->on_peer_value(9);
  acceptor->files_available(&session_, true, 77);
  acceptor->file_progress(77, 10, 20);
  acceptor->notify_profiles({"a", "b"});
  acceptor->notify_selected_profile("b");
  base::auto_acquire_t<base::acquirable_t> object(new base::make_acquirable_t<int>());
  acceptor->hand_over(object);
  acceptor->add_vpn_status(true);
  EXPECT_EQ(listener_.take(),
            (strings_t{"switch 1", "type 2", "encryption", "p1 1", "granted", "p3 3", "p4 4",
                       "tick", "peer 9", "files 1 1 77", "progress 77 10/20", "profiles 2",
                       "selected b", "object 2", "state 0/0", "chat 1"}));
  EXPECT_EQ(object->ref_count(), 1u);
  EXPECT_EQ(acceptor->encryption_text("%s bits %s"), "AES bits 256");
  EXPECT_EQ(lines(*acceptor), strings_t{"14 bob"});
  EXPECT_NE(std::string(acceptor->chat_messages().back()->text.c_str()).find("10.0.0.1"),
            std::string::npos);

  session_.type = 10;
  auto quiet = make("", false);
  EXPECT_TRUE(quiet->is_file_transfer_session());
  EXPECT_EQ(quiet->query_value(), 0u);
  EXPECT_TRUE(quiet->pending_items().empty());
  quiet->hand_over(object);
  EXPECT_FALSE(quiet->activity());
  quiet->on_state_event(1, true);
  quiet->on_state_event(6, false);
  EXPECT_EQ(quiet->sub_state(), 2u);
}

TEST_F(session_acceptor_test_t, an_identity_without_names_or_id_is_shown_as_a_dash) {
  user_identity_t nobody;
  nobody.alias = "";
  nobody.display_name = "";
  EXPECT_EQ(chat_sender_name(nobody), "-");
  nobody.client_id = 55;
  EXPECT_EQ(chat_sender_name(nobody), "55");
}

// The session reports from its own thread; the chat's end must still carry
// its line, written on the main thread before the chat detaches.
TEST_F(session_acceptor_test_t, an_end_reported_from_a_session_thread_keeps_its_line) {
  loop_.start("main");
  settings_.push_back(std::make_unique<test::chat_settings_t>());
  acceptor_env_t env;
  env.settings = settings_.back().get();
  env.texts = &texts_;
  env.main_loop = &loop_;
  env.on_main_thread = [this] { return loop_.is_loop_thread(); };
  base::auto_acquire_t<session_acceptor_t> acceptor;
  loop_.send(base::ret_method_t<void>([&] {
    acceptor = base::auto_acquire_t<session_acceptor_t>(
        new session_acceptor_t(env, &session_, &listener_));
  }));

  std::thread session_thread([&] {
    acceptor->on_state_event(1, false);
    acceptor->on_state_event(2, false);
    acceptor->set_end_result(result_t::from_desk_rt_code(4));
    acceptor->on_state_event(6, false);
    acceptor->detach_session();
  });
  session_thread.join();

  strings_t seen;
  for (int i = 0; i < 200 && seen.size() < 3; ++i) {
    loop_.send(base::ret_method_t<void>([&] { seen = lines(*acceptor); }));
    if (seen.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, (strings_t{"6 Alice", "9 Alice", "10 bob"}));
  EXPECT_EQ(acceptor->state(), 6u);
  loop_.send(base::ret_method_t<void>([&] { acceptor.reset(); }));
  loop_.stop();
}

}  // namespace
}  // namespace app
