// The local input block between two machines through the test relay, with
// the real executable on both: A is the unattended machine whose console
// user, a user this test makes, runs A's backend, for which A's service
// holds the console's keyboards and pointers. Two password sessions come
// into A, each from a headless frontend that asks for the block as the
// session menu does: B's, and one of a third machine C in the relay's
// namespace (a frontend runs once per user and holds one headless
// session). A's own keyboard (the X server's device, not the
// XTest one sessions inject through) types into a test window on A's
// display: held back while a block is in force, reaching it otherwise. The
// stages run in order on one set-up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/relay_world_test_util.h"
#include "e2e/x_window_test_util.h"
#include "testing/test_relay.h"
// After gtest: Xlib's macros would rename its identifiers.
#include "e2e/x_device_key_test_util.h"

namespace e2e {
namespace {

constexpr char screen_size[] = "640x400x24";
constexpr char a_password[] = "Bl0ck-the-Console-Keys";
constexpr char console_user_name[] = "korvane-e2e-blocker";
// The key of letter a on the server's keyboard.
constexpr unsigned letter_a = 38;
constexpr char mode_line[] = "Local input mode ";

struct world_t : setup_state_t {
  network_t network;
  std::unique_ptr<testing::test_relay_t> relay;
  machine_t a{network, network_t::machine_a, "a"};
  machine_t b{network, network_t::machine_b, "b"};
  machine_t c{network, network_t::relay, "c"};
  struct session_t {
    machine_t* from = nullptr;
    child_t* frontend = nullptr;
    int commands = -1;  // the writing end of its stdin
  };
  session_t sessions[2];
  std::string a_id;
  bool both_running = false;
  ~world_t() {
    for (const session_t& s : sessions)
      if (s.commands >= 0) ::close(s.commands);
  }
};

// Lines of the console user's own "user.conf", owned by that user as the
// user's frontend leaves it.
bool write_console_user_settings(const machine_t& m, const std::string& lines) {
  const std::filesystem::path dir = m.user_data_dir();
  std::error_code failed;
  std::filesystem::create_directories(dir, failed);
  const std::filesystem::path file = dir / "user.conf";
  std::ofstream(file, std::ios::app) << lines;
  return !failed && ::chown(dir.c_str(), m.console_uid(), m.console_uid()) == 0 &&
         ::chmod(dir.c_str(), 0700) == 0 &&
         ::chown(file.c_str(), m.console_uid(), m.console_uid()) == 0 &&
         ::chmod(file.c_str(), 0600) == 0;
}

class input_block_e2e_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new world_t;
    world_t& w = *world_;
    if (!start_network_and_relay(w.network, w.a, w.b, w.relay, w)) return;
    std::string why;
    if (!w.a.start_display(screen_size, why)) {
      (why.find("not installed") != std::string::npos ? w.unavailable : w.broken) = why;
      return;
    }
    for (machine_t* m : {&w.a, &w.b, &w.c}) {
      m->add_settings(w.relay->client_settings_text("r1"));
      m->add_settings("tq.tqnet.network_id=korvane-e2e-block\n");
    }
    // The service holds the console's devices only for the console user's
    // own backend, never root's: A's console user is one the test makes.
    if (!w.a.add_console_user(console_user_name)) {
      w.broken = "no console user could be made for machine A";
      return;
    }
    w.a.mark_console_user();
    // Password sessions drive A's input and may ask for the block. The
    // service proves the password by the system's file; the console user's
    // backend, which never reads root's files, takes the profile's
    // permissions from that user's own.
    const std::string permissions =
        "tq.security.permission_profiles._unattended_access.permissions.input=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.block_input=1\n";
    w.a.add_settings(permissions);
    if (!write_console_user_settings(w.a, permissions)) {
      w.broken = "the console user's settings of machine A were not written";
      return;
    }
    child_t& a_service = w.a.start({"--service"}, "service", {"KORVANE_ACCEPT_WINDOW=0"});
    child_t& b_service = w.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
    child_t& c_service = w.c.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
    for (auto [m, service] :
         {std::pair{&w.a, &a_service}, std::pair{&w.b, &b_service}, std::pair{&w.c, &c_service}}) {
      if (!service_ready(*m, *service)) {
        w.broken = "the service of machine " + m->name() + " did not start" + describe(*m);
        return;
      }
    }
    // A's console user's processes (its frontend and backend) log beside
    // the service, so a failure shows their lines too.
    ::chmod((w.a.root() / "var/log/korvane.trace").c_str(), 0666);
    const command_result_t set = w.a.run({"--set-password"}, std::string(a_password) + "\n");
    if (set.code() != 0) {
      w.broken = "the password of machine A was not set: " + set.out;
      return;
    }
    // The console user's frontend starts A's backend as that user.
    w.a.start_as_console_user({"--frontend"}, "a_frontend", {"KORVANE_ACCEPT_WINDOW=0"});
    // The relay names A's id (asked of A's command line, run by root, it
    // would make the console user's data folder root's).
    std::uint32_t id = 0;
    wait_until(
        [&] {
          for (const testing::client_record_t& record : w.relay->clients())
            if (record.online && record.observed_address == w.a.address()) id = record.id;
          return id != 0;
        },
        20000);
    if (id == 0) {
      w.broken = "machine A was not registered" + describe(w.a);
      return;
    }
    w.a_id = std::to_string(id);
  }
  static void TearDownTestSuite() {
    keep_machine_logs({&world_->a, &world_->b, &world_->c}, "block_");
    delete world_;
    world_ = nullptr;
  }

  static world_t& w() { return *world_; }
  static world_t* world_;
};

world_t* input_block_e2e_test::world_ = nullptr;

#define KV_NEED_WORLD() KV_NEED_SETUP(*world_)

#define KV_NEED_SESSIONS()                                                      \
  do {                                                                          \
    KV_NEED_WORLD();                                                            \
    if (!w().both_running) GTEST_SKIP() << "no sessions run (the stage above)"; \
  } while (false)

std::string report(const world_t& s) {
  std::string text;
  for (const world_t::session_t& session : s.sessions)
    if (session.from != nullptr)
      text += "\n--- " + session.from->name() + " frontend ---\n" +
              tail_of(session.from->output_of("frontend"));
  return text + "\n--- A frontend ---\n" + tail_of(s.a.output_of("a_frontend")) + describe(s.a) +
         describe(s.b) + describe(s.c);
}

bool say(const world_t::session_t& session, const std::string& line) {
  // A frontend that ended leaves a pipe without a reader: an error, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  return session.commands >= 0 &&
         ::write(session.commands, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The modes A's service was asked for after `from`, in order ("1", "10"...).
std::string modes_after(const world_t& s, std::size_t from) {
  const std::string log = s.a.service_log();
  std::string modes;
  for (std::size_t at = log.find(mode_line, from); at != std::string::npos;
       at = log.find(mode_line, at + 1))
    modes += log[at + sizeof mode_line - 1];
  return modes;
}

// Whether A's service was asked for mode 1 only after `from`, at least
// `times` times.
bool only_blocks_after(const world_t& s, std::size_t from, std::size_t times) {
  const std::string modes = modes_after(s, from);
  return modes.size() >= times && modes.find_first_not_of('1') == std::string::npos;
}

// Until (bounded) A's service, asked for mode 1 only after `from`, holds
// the devices.
bool held_after(const world_t& s, std::size_t from) {
  return wait_until(
      [&] {
        return only_blocks_after(s, from, 1) &&
               s.a.service_log().find("Input tap running", from) != std::string::npos;
      },
      20000);
}

// Until (bounded) A's service, asked for mode 0 after `from`, let the
// devices go.
bool freed_after(const world_t& s, std::size_t from) {
  return wait_until(
      [&] {
        return modes_after(s, from).find('0') != std::string::npos &&
               s.a.service_log().find("Input tap ended", from) != std::string::npos;
      },
      20000);
}

// Whether a key of A's own keyboard reaches the window within `ms`: the
// key is typed again every half second, its presses are taken.
bool local_key_arrives(x_device_keyboard_t& keyboard, x_test_window_t& window, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    if (!keyboard.press(letter_a)) return false;
    for (const x_input_seen_t& e : window.take(1, 500))
      if (e.type == KeyPress && e.detail == letter_a) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// What the machine's service last heard of the peer's block permission
// ("enabled allowed supported"...); empty before any.
std::string block_word(const machine_t& m) {
  const std::string log = m.service_log();
  const std::string notice = "peer permission 3: (";
  const std::size_t at = log.rfind(notice);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + notice.size();
  const std::size_t end = log.find(')', begin);
  return end == std::string::npos ? std::string() : log.substr(begin, end - begin);
}

TEST_F(input_block_e2e_test, b_and_c_open_sessions_to_a_whose_backend_may_block_its_input) {
  KV_NEED_WORLD();
  world_t& s = w();
  machine_t* from[] = {&s.b, &s.c};
  for (int i = 0; i < 2; ++i) {
    world_t::session_t& session = s.sessions[i];
    session.from = from[i];
    session.frontend =
        &session.from->start({"--frontend", "--headless-connect", s.a_id, "--password-stdin"},
                             "frontend", {}, std::string(a_password) + "\n", &session.commands);
    ASSERT_TRUE(wait_until(
        [&] {
          return !session.frontend->running() ||
                 session.from->output_of("frontend").find("session started") != std::string::npos;
        },
        40000))
        << report(s);
    ASSERT_TRUE(session.frontend->running()) << report(s);
  }
  s.both_running = true;
  // A's backend runs as the console user, whose block the service can offer.
  std::vector<pid_t> backends;
  ASSERT_TRUE(wait_until(
      [&] {
        backends = s.a.pids_of("--backend");
        return !backends.empty();
      },
      10000))
      << report(s);
  struct stat owner {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(backends.front())).c_str(), &owner), 0);
  EXPECT_EQ(owner.st_uid, s.a.console_uid());
  // Both sessions hear the block offered (allowed and supported).
  for (const world_t::session_t& session : s.sessions) {
    EXPECT_TRUE(wait_until(
        [&] { return block_word(*session.from).find("allowed supported") != std::string::npos; },
        20000))
        << session.from->name() << ": " << block_word(*session.from) << report(s);
  }
}

// One session's block holds A's keyboard; a second session asks for it too
// and ends: the first one's block stays in force at A's service.
TEST_F(input_block_e2e_test, a_block_asked_by_one_session_stays_while_a_second_one_ends) {
  KV_NEED_SESSIONS();
  world_t& s = w();
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 100, 100, 200, 120);
  x_device_keyboard_t keyboard(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(keyboard.ready()) << "A's X server has no keyboard device of its own";
  ASSERT_TRUE(window.focused());
  EXPECT_TRUE(local_key_arrives(keyboard, window, 10000)) << "before any block";

  const std::size_t mark = s.a.service_log().size();
  ASSERT_TRUE(say(s.sessions[0], "block on"));
  ASSERT_TRUE(held_after(s, mark)) << modes_after(s, mark) << report(s);
  ASSERT_TRUE(window.focused());
  EXPECT_FALSE(local_key_arrives(keyboard, window, 1500)) << "blocked by the first session";

  ASSERT_TRUE(say(s.sessions[1], "block on"));
  // The second session's request changes nothing at the service; its
  // frontend took it (the peer allows and supports it).
  EXPECT_TRUE(wait_until(
      [&] { return block_word(s.c).find("enabled allowed supported") != std::string::npos; },
      20000))
      << block_word(s.c) << report(s);
  world_t::session_t& second = s.sessions[1];
  second.frontend->signal(SIGTERM);
  const std::optional<int> status = second.frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << report(s);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << report(s);
  // The second session's end reaches A's backend, whose counter sends the
  // mode the first session's block leaves: blocked still.
  EXPECT_TRUE(wait_until([&] { return only_blocks_after(s, mark, 2); }, 20000))
      << modes_after(s, mark) << report(s);
  ASSERT_TRUE(window.focused());
  EXPECT_FALSE(local_key_arrives(keyboard, window, 2000)) << "after the second session ended";
  EXPECT_EQ(s.a.service_log().find("Input tap ended", mark), std::string::npos) << report(s);
  EXPECT_TRUE(s.sessions[0].frontend->running()) << report(s);
}

// The first session lifts its block and asks for it again: A's keyboard
// types, then is held. Its end then takes the block back: the backend,
// its last session gone, gives the input back before it stops.
TEST_F(input_block_e2e_test, the_block_ends_with_the_session_that_asked_for_it) {
  KV_NEED_SESSIONS();
  world_t& s = w();
  world_t::session_t& first = s.sessions[0];
  if (!first.frontend->running()) GTEST_SKIP() << "the first session ended (the stage above)";
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 100, 100, 200, 120);
  x_device_keyboard_t keyboard(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(window.ready() && keyboard.ready());
  std::size_t mark = s.a.service_log().size();
  ASSERT_TRUE(say(first, "block off"));
  EXPECT_TRUE(freed_after(s, mark)) << modes_after(s, mark) << report(s);
  ASSERT_TRUE(window.focused());
  EXPECT_TRUE(local_key_arrives(keyboard, window, 10000)) << "after the block was lifted";

  mark = s.a.service_log().size();
  ASSERT_TRUE(say(first, "block on"));
  ASSERT_TRUE(held_after(s, mark)) << modes_after(s, mark) << report(s);
  ASSERT_TRUE(window.focused());
  EXPECT_FALSE(local_key_arrives(keyboard, window, 1500)) << "blocked again";

  mark = s.a.service_log().size();
  first.frontend->signal(SIGTERM);
  const std::optional<int> status = first.frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << report(s);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << report(s);
  EXPECT_TRUE(freed_after(s, mark)) << modes_after(s, mark) << report(s);
  // The backend asked for it, not only its going away.
  EXPECT_EQ(s.a.service_log().find("Refused 0x45", mark), std::string::npos) << report(s);
  ASSERT_TRUE(window.focused());
  EXPECT_TRUE(local_key_arrives(keyboard, window, 10000)) << "after the last session ended";
}

}  // namespace
}  // namespace e2e
