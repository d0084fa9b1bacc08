/*
 * Checks the chat bridge, model and view together over a real chat session, and the lookup of a
 * saved log. The fixture's peer plays the session, the chat's host and the sender at once, so a
 * test feeds lines in through its chat and reads what went out from `sent`. Calls made on the
 * test's own thread take effect at once; those from another thread are posted and need pump() or
 * run_events_until() before their result can be checked.
 */
#include "ui/accept/session_chat.h"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "base/files/temp_dir_test_util.h"
#include "base/threading/msg_loop.h"
#include "config/locations/data_locations_test_util.h"
#include "config/store/config_location.h"
#include "config/store/text_layer.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

using ui::testing::run_events_until;

// Settings read from a text of key=value lines, laid in as the defaults layer.
class settings_t : public config::config_provider_t {
 public:
  explicit settings_t(std::string text) : text_(std::move(text)) {
    // The layer is given a pointer and a length into text_, which stays with the object after the
    // constructor's argument is gone.
    add_layer(config::config_location_defaults,
              std::make_unique<config::config_text_layer_t>(
                  text_.data(), static_cast<std::uint32_t>(text_.size())));
  }

 private:
  const std::string text_;
};

class texts_t : public app::i_ui_texts_t {
 public:
  // Returns the key itself, so an expected status line is written as its key.
  base::string_t translate(const char* key) override { return key; }
  base::url_t link(const char*) override { return {}; }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_ = "en";
};

// One object in three roles; what the chat sends to the peer ends up in `sent` instead of on a
// network.
class peer_t : public i_chat_peer_t,
               public app::i_chat_session_host_t,
               public app::i_chat_sender_t {
 public:
  app::user_identity_t remote_identity() override { return remote; }
  app::chat_session_t* chat() override { return chat_.get(); }
  std::uint64_t duration_us() override { return 0; }
  base::string_t first_vpn_address() override { return ""; }
  base::string_t second_vpn_address() override { return ""; }
  void send(const base::string_t& text) override { sent.push_back(text.c_str()); }

  // The loop and `on_main` must speak of the same thread: the fixture passes the main queue, one
  // test a thread of the chat's own.
  void make_chat(base::i_msg_loop_t* loop, std::function<bool()> on_main,
                 config::config_provider_t* settings) {
    chat_ = std::make_unique<app::chat_session_t>(&texts, loop, std::move(on_main), settings, this);
    chat_->set_session(this);
    chat_->attach();
  }

  texts_t texts;
  app::user_identity_t remote;
  std::vector<std::string> sent;
  std::unique_ptr<app::chat_session_t> chat_;
};

class session_chat_test : public ::testing::Test {
 protected:
  session_chat_test() {
    peer_.remote.client_id = 321;
    peer_.remote.alias = "bob";
    peer_.make_chat(
        &loop_, [this] { return queue_.is_queue_thread(); }, &settings_);
    view_.chat_button = [this](bool unread, bool) { unread_ = unread; };
    object_.delegate = &view_;
  }
  // This body runs before the members are destroyed, so the chat ends while the bridge, the view
  // and the loop are still there.
  ~session_chat_test() override { peer_.chat_.reset(); }

  // "type:hidden:text" of the view's lines.
  std::vector<std::string> shown() {
    // In the expected strings 0 is the local user, 1 the peer and 2 a status line; an "h" marks a
    // row with its details hidden.
    std::vector<std::string> out;
    for (const chat_line_t& line : view_.table()->lines()) {
      out.push_back(std::to_string(line.user_type) + (line.details_hidden ? "h:" : ":") +
                    line.message.toStdString());
    }
    return out;
  }
  void pump() {
    // Runs Qt events until the posted calls have drained, which is how work from another thread
    // reaches the bridge.
    run_events_until([this] { return loop_.queued_count() == 0; });
  }

  platform::main_queue_t queue_;
  main_queue_pump_t pump_{queue_};
  app::main_queue_loop_t loop_{queue_};
  // With 0 as the folder choice no chat log is kept.
  settings_t settings_{"tq.privacy.chat.path_cfg=0\ntq.privacy.chat.path=\n"};
  peer_t peer_;
  chat_object_t object_;
  session_chat_bridge_t bridge_{object_, &loop_, [this] { return queue_.is_queue_thread(); }};
  session_chat_view_t view_{bridge_};
  bool unread_ = false;
};

TEST_F(session_chat_test, controller_and_sender_in_either_order_make_one_chat) {
  // A line before anybody is attached is shown once, when the chat is joined.
  peer_.chat()->on_message_received("early");
  // The first round joins when the controller arrives second. The next gives the same two pointers
  // in the other order, which must neither leave nor join again, so joins() stays 1 and "early" is
  // shown once.
  for (int order = 0; order < 2; ++order) {
    std::thread core([&] {
      if (order == 0) {
        bridge_.set_chat_sender(&peer_);
        bridge_.set_frontend_controller(&peer_);
      } else {
        bridge_.set_frontend_controller(&peer_);
        bridge_.set_chat_sender(&peer_);
      }
    });
    // Joined before pumping, so both calls are in the queue by then.
    core.join();
    pump();
  }
  EXPECT_TRUE(bridge_.joined());
  EXPECT_EQ(bridge_.joins(), 1);
  EXPECT_EQ(shown(), std::vector<std::string>{"1:early"});
  EXPECT_EQ(object_.user_name().toStdString(), "bob");
}

TEST_F(session_chat_test, status_lines_and_own_lines_never_become_the_last_message) {
  bridge_.set_frontend_controller(&peer_);
  bridge_.set_chat_sender(&peer_);
  peer_.chat()->on_message_received("hello");
  EXPECT_EQ(object_.last_message().toStdString(), "hello");
  // Neither this status line nor the answer below may replace "hello": the first is no text line,
  // the second is not the peer's.
  peer_.chat()->add_status_message(app::chat_started, 321, "bob", 0);
  view_.field()->setText("answer");
  view_.send_message();
  // The typed line went from the view through the bridge and the chat to the sender, and the chat
  // also returned it as the "0:answer" row.
  EXPECT_EQ(peer_.sent, std::vector<std::string>{"answer"});
  EXPECT_TRUE(view_.field()->text().isEmpty());
  EXPECT_EQ(object_.last_message().toStdString(), "hello");
  EXPECT_EQ(shown(),
            (std::vector<std::string>{"1:hello", "2:tq.status.chat.session.started", "0:answer"}));
  // An empty field sends nothing.
  view_.send_message();
  EXPECT_EQ(peer_.sent.size(), 1u);
}

TEST_F(session_chat_test, nothing_shows_without_a_controller_and_a_peer_line_marks_unread) {
  bridge_.set_chat_sender(&peer_);
  // With a sender but no controller the bridge has not joined; the chat keeps the line and replays
  // it once the controller is set.
  peer_.chat()->on_message_received("unseen yet");
  EXPECT_TRUE(shown().empty());
  bridge_.set_frontend_controller(&peer_);
  peer_.chat()->on_message_received("now");
  EXPECT_TRUE(unread_);
  // The second row in a row from the same peer has its details hidden.
  EXPECT_EQ(shown(), (std::vector<std::string>{"1:unseen yet", "1h:now"}));
  // Detached, the bridge shows nothing more.
  bridge_.set_frontend_controller(nullptr);
  peer_.chat()->on_message_received("after");
  EXPECT_EQ(shown().size(), 2u);
}

TEST_F(session_chat_test, the_chat_window_coming_to_the_front_clears_the_unread_mark) {
  bridge_.set_frontend_controller(&peer_);
  bridge_.set_chat_sender(&peer_);
  peer_.chat()->on_message_received("hello");
  ASSERT_TRUE(unread_);
  // The view has no parent, so it is a window itself and gets the activation change that calls
  // chat_button with false.
  view_.show();
  view_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view_));
  EXPECT_FALSE(unread_);
  view_.hide();
}

TEST_F(session_chat_test,
       lines_of_a_chat_on_a_thread_of_its_own_reach_the_view_on_the_main_thread) {
  base::msg_loop_t chat_loop;
  chat_loop.start("chat");
  // Atomic because the chat's thread writes it and `on_main` may read it from another.
  std::atomic<std::thread::id> chat_thread{};
  chat_loop.send(base::ret_method_t<void>([&] { chat_thread = std::this_thread::get_id(); }));
  peer_t other;
  other.remote.client_id = 654;
  other.remote.alias = "carol";
  other.make_chat(
      &chat_loop, [&] { return std::this_thread::get_id() == chat_thread.load(); }, &settings_);
  bridge_.set_frontend_controller(&other);
  bridge_.set_chat_sender(&other);
  // Called on the test's thread, while the chat lives on its own: the line comes to the bridge
  // there and has to be posted back to the main thread.
  other.chat()->on_message_received("from afar");
  EXPECT_TRUE(run_events_until([this] { return shown().size() == 1; }));
  EXPECT_EQ(shown(), std::vector<std::string>{"1:from afar"});
  EXPECT_TRUE(unread_);
  bridge_.set_frontend_controller(nullptr);
  // An empty call through the chat's queue lets the detach queued ahead of it run while the bridge
  // still exists. Then pump() takes what that posted to the main thread.
  chat_loop.send(base::ret_method_t<void>([] {}));
  pump();
  // The chat goes before its loop stops, since it was made with a pointer to that loop.
  other.chat_.reset();
  chat_loop.stop();
}

TEST(chat_object, names_the_peer_by_alias_else_id_else_a_dash) {
  // A bare identity is enough here: no bridge is involved, so the chat can be null.
  struct peer_t : i_chat_peer_t {
    app::user_identity_t remote_identity() override { return identity; }
    app::chat_session_t* chat() override { return nullptr; }
    app::user_identity_t identity;
  } peer;
  chat_object_t object;
  const struct {
    std::uint32_t id;
    const char* alias;
    const char* name;
  } cases[] = {{5, "ann", "ann"}, {5, "-", "5"}, {5, "", "5"}, {0, "-", "-"}};
  for (const auto& c : cases) {
    peer.identity.client_id = c.id;
    peer.identity.alias = c.alias;
    // The same pointer is set each time, and set_peer() reads the identity afresh, so each case
    // takes effect. No delegate is set, which the object allows.
    object.set_peer(&peer);
    EXPECT_EQ(object.user_name().toStdString(), c.name) << c.id << " " << c.alias;
    EXPECT_FALSE(object.user_image().isNull()) << "the default picture without one";
  }
}

TEST(chat_history_path, found_only_where_a_log_is_kept_and_exists) {
  base::test::temp_dir_t dir;
  // A folder is named here too, so the empty result comes from the choice 0 and not from a missing
  // path.
  settings_t off("tq.privacy.chat.path_cfg=0\ntq.privacy.chat.path=" + dir.path() + "\n");
  EXPECT_TRUE(chat_history_path(&off, 5).isEmpty());
  settings_t custom("tq.privacy.chat.path_cfg=2\ntq.privacy.chat.path=" + dir.path() + "\n");
  EXPECT_TRUE(chat_history_path(&custom, 5).isEmpty()) << "no log yet";
  // The log is named after the peer's id, so 5 is found and 6 is not.
  std::ofstream(dir / "5.txt") << "x\n";
  EXPECT_EQ(chat_history_path(&custom, 5).toStdString(), dir / "5.txt");
  EXPECT_TRUE(chat_history_path(&custom, 6).isEmpty());
}

// The log of the default folder, in a user data directory of the test's
// own: found for the default folder only, not for another value.
class chat_history_root_test : public config_test::root_fixture_t {};

TEST_F(chat_history_root_test, the_default_folder_is_read_only_for_its_own_value) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  const std::string folder = std::string(app::data_locations::user_data_dir().c_str()) + "/chat";
  // The folder may already exist, which is as good as having made it.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST, true);
  std::ofstream(folder + "/5.txt") << "x\n";
  settings_t standard("tq.privacy.chat.path_cfg=1\n");
  EXPECT_EQ(chat_history_path(&standard, 5).toStdString(), folder + "/5.txt");
  // The file for peer 5 is in place all along, so an empty path here is due to the setting's
  // value.
  for (const char* other : {"3", "x", ""}) {
    settings_t odd(std::string("tq.privacy.chat.path_cfg=") + other + "\n");
    EXPECT_TRUE(chat_history_path(&odd, 5).isEmpty()) << other;
  }
  // Without the key the lookup stops at the failed read of the setting.
  settings_t missing("");
  EXPECT_TRUE(chat_history_path(&missing, 5).isEmpty());
}

}  // namespace
}  // namespace ui
