// A support request between two machines through the test relay, with the
// real executable on both: A is the unattended machine (the system-wide
// service) whose console user, a user this test makes, runs the
// support-queue mode's frontend without windows; B is a supporter's desktop
// (a per-user service and its frontend, a supporter of the queue). A files
// a request, B's supporter queue hears of it, A accepts and permits it, and
// B's support session is let in on A without asking; a third client that
// knows the id is asked instead; the permit is renewed while A's frontend
// runs and ends with it. Then the request sheet of the windowed
// support-queue mode on A's display files further requests, each starting
// the real accept-support process beside it: Cancel there rejects one and
// the process ends, Agree lets B's session in on another.
// The stages run in order on one set-up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/relay_world_test_util.h"
#include "e2e/x_screen_test_util.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/support_queue_test_util.h"
#include "testing/test_relay.h"
// After gtest: Xlib's macros would rename its identifiers.
#include "e2e/x_click_test_util.h"

namespace e2e {
namespace {

constexpr char screen_size[] = "640x400x24";
constexpr std::uint64_t queue_id = 7;
// The console user's name on A (only A's processes know it).
constexpr char console_user_name[] = "korvane-e2e-console";
// Server request kinds as the test relay logs them.
constexpr std::uint8_t kind_permit = 7;
constexpr std::uint8_t kind_reject = 9;
constexpr std::uint8_t kind_started = 13;

struct world_t : setup_state_t {
  network_t network;
  std::unique_ptr<testing::test_relay_t> relay;
  machine_t a{network, network_t::machine_a, "a"};
  machine_t b{network, network_t::machine_b, "b"};
  child_t* a_frontend = nullptr;  // the console user's, in the support-queue mode
  child_t* b_frontend = nullptr;  // the supporter's
  child_t* a_filer = nullptr;     // a later frontend of A's user that files requests
  struct writer_t {
    int fd = -1;
    ~writer_t() {
      if (fd >= 0) ::close(fd);
    }
  } a_commands, b_commands, filer_commands;
  std::vector<std::string> a_env, b_env;  // given to every korvane process of the machine
  std::uint32_t a_client = 0, b_client = 0;
  std::string request_id;
  bool permitted = false;
  // Accept processes the request sheet started (not children of the test).
  std::vector<pid_t> detached;
};

// A custom-build block the machine's processes read (world-readable: A's
// console user reads it too).
std::string write_block(const machine_t& m, const std::string& overrides) {
  const std::filesystem::path path = m.root() / "etc/support_queue.block";
  std::ofstream(path, std::ios::binary) << app::test::custom_block(overrides);
  ::chmod(path.c_str(), 0644);
  return "KORVANE_CUSTOM_BUILD=" + path.string();
}

class support_queue_e2e_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new world_t;
    world_t& w = *world_;
    if (!start_network_and_relay(w.network, w.a, w.b, w.relay, w)) return;
    w.relay->change_support_queue([](testing::support_queue_server_t& server) {
      testing::sq_queue_t queue;
      queue.id = queue_id;
      queue.name = "printers";
      server.add_queue(queue);
      return std::vector<testing::sq_push_t>();
    });
    // A's backend shows its screen; B's frontend has no display, so no
    // window either: its console stands in for the supporter's queue window.
    std::string why;
    if (!w.a.start_display(screen_size, why)) {
      (why.find("not installed") != std::string::npos ? w.unavailable : w.broken) = why;
      return;
    }
    for (machine_t* m : {&w.a, &w.b}) {
      m->add_settings(w.relay->client_settings_text("r1"));
      m->add_settings("tq.tqnet.network_id=korvane-e2e-support\n");
    }
    // The support queue serves the console user of a system-wide service,
    // never root (uid 0 at the console is the login screen): A's console
    // user is one the test makes for A's processes alone.
    if (!w.a.add_console_user(console_user_name)) {
      w.broken = "no console user could be made for machine A";
      return;
    }
    w.a.mark_console_user();
    w.a.add_settings("tq.security.allow_support_session=true\n");
    // A is a user of the queue; its permits are renewed every 400 ms.
    w.a_env = {write_block(w.a,
                           "tq.session_queue.init=1\n"
                           "tq.session_queue.register_user_queue=" +
                               std::to_string(queue_id) + "\n")};
    w.b_env = {write_block(w.b,
                           "tq.session_queue.init=1\n"
                           "tq.session_queue.register_queues=" +
                               std::to_string(queue_id) + "\n")};
    std::vector<std::string> a_service_env = w.a_env;
    a_service_env.push_back("KORVANE_SQ_RENEWAL_MS=400");
    std::vector<std::string> b_service_env = w.b_env;
    b_service_env.push_back("KORVANE_SERVICE_IDLE_MS=0");
    child_t& a_service = w.a.start({"--service"}, "service", a_service_env);
    child_t& b_service = w.b.start({"--local-service"}, "service", b_service_env);
    for (auto [m, service] : {std::pair{&w.a, &a_service}, std::pair{&w.b, &b_service}}) {
      if (!service_ready(*m, *service)) {
        w.broken = "the service of machine " + m->name() + " did not start" + describe(*m);
        return;
      }
    }
    // The relay names each machine's id. Not asked of A's command line: run
    // by root there, it makes the console user's data folder root's.
    for (auto [m, client] : {std::pair{&w.a, &w.a_client}, std::pair{&w.b, &w.b_client}}) {
      wait_until(
          [&] {
            for (const testing::client_record_t& record : w.relay->clients())
              if (record.online && record.observed_address == m->address()) *client = record.id;
            return *client != 0;
          },
          20000);
      if (*client == 0) {
        w.broken = "machine " + m->name() + " was not registered" + describe(*m);
        return;
      }
    }
  }
  static void TearDownTestSuite() {
    // The sheet's accept processes, while their pid still names one.
    for (const pid_t pid : world_->detached) {
      const std::vector<pid_t> still = world_->a.pids_of("accept");
      if (std::find(still.begin(), still.end(), pid) != still.end()) ::kill(pid, SIGKILL);
    }
    keep_machine_logs({&world_->a, &world_->b}, "support_");
    delete world_;
    world_ = nullptr;
  }

  static world_t& w() { return *world_; }

  static world_t* world_;
};

world_t* support_queue_e2e_test::world_ = nullptr;

#define KV_NEED_WORLD() KV_NEED_SETUP(*world_)

// Waits (bounded) for a line of the process's output beginning with
// `start`; the whole line, or empty.
std::string line_starting(const machine_t& m, const std::string& log_name, const std::string& start,
                          int ms = 30000) {
  std::string found;
  wait_until(
      [&] {
        std::istringstream lines(m.output_of(log_name));
        for (std::string line; std::getline(lines, line);) {
          if (line.rfind(start, 0) == 0) {
            found = line;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

bool say(const world_t::writer_t& to, const std::string& line) {
  const std::string text = line + "\n";
  return to.fd >= 0 &&
         ::write(to.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::size_t count_asked(const world_t& s, std::uint32_t client, std::uint8_t kind) {
  const std::vector<testing::sq_request_log_t> all = s.relay->support_queue_requests();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const testing::sq_request_log_t& entry) {
        return entry.client == client && entry.kind == kind && entry.request_id == s.request_id;
      }));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string report(const world_t& s) {
  return "\n--- A frontend ---\n" + tail_of(s.a.output_of("a_frontend")) +
         "\n--- B frontend ---\n" + tail_of(s.b.output_of("b_frontend")) + describe(s.a) +
         describe(s.b);
}

std::string word_after(const std::string& line, const std::string& start) {
  if (line.rfind(start, 0) != 0) return "";
  const std::string rest = line.substr(start.size());
  return rest.substr(0, rest.find(' '));
}

TEST_F(support_queue_e2e_test, a_request_filed_on_a_reaches_b_supporter_queue) {
  KV_NEED_WORLD();
  world_t& s = w();
  s.b_frontend = &s.b.start({"--frontend"}, "b_frontend", s.b_env, "", &s.b_commands.fd);
  ASSERT_NE(line_starting(s.b, "b_frontend", "sq ready"), "") << report(s);
  // A's console user asks for support from the support-queue mode.
  // Without a display: its console stands in for the request sheet.
  std::vector<std::string> console_env = s.a_env;
  console_env.push_back("DISPLAY=");
  s.a_frontend = &s.a.start_as_console_user({"--session-queue", "request-support", "the printer"},
                                            "a_frontend", console_env, "", &s.a_commands.fd);
  const std::string filed = line_starting(s.a, "a_frontend", "sq reply request ");
  s.request_id = word_after(filed, "sq reply request ");
  ASSERT_FALSE(s.request_id.empty()) << report(s);
  EXPECT_NE(filed.find("result=1"), std::string::npos) << filed;
  // It runs as that user, not as root.
  struct stat owner {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(s.a_frontend->pid())).c_str(), &owner), 0);
  EXPECT_EQ(owner.st_uid, s.a.console_uid());
  // B's supporter queue hears of it, naming A's machine and its text.
  const std::string heard = line_starting(s.b, "b_frontend", "sq request " + s.request_id + " ");
  EXPECT_NE(heard.find("destination=" + std::to_string(s.a_client)), std::string::npos)
      << report(s);
  EXPECT_NE(heard.find("text=the printer"), std::string::npos) << heard;
}

#define KV_NEED_REQUEST()                                                             \
  do {                                                                                \
    KV_NEED_WORLD();                                                                  \
    if (w().request_id.empty()) GTEST_SKIP() << "no request was filed (stage above)"; \
  } while (false)

TEST_F(support_queue_e2e_test, a_permit_on_a_lets_b_support_session_in_unasked) {
  KV_NEED_REQUEST();
  world_t& s = w();
  const std::string& id = s.request_id;
  // A accepts; the accept window's question is answered with a permit.
  ASSERT_TRUE(say(s.a_commands, "sq accept " + id));
  ASSERT_NE(line_starting(s.a, "a_frontend", "sq ask permit " + id), "") << report(s);
  ASSERT_TRUE(say(s.a_commands, "sq permit " + id));
  ASSERT_NE(line_starting(s.a, "a_frontend", "sq reply permit " + id + " result=1"), "")
      << report(s);
  ASSERT_TRUE(app::test::setting_becomes(s.a.root(), id)) << report(s);
  s.permitted = true;

  // B connects: its session carries the request and A lets it in unasked,
  // served by a backend of A's console user.
  ASSERT_TRUE(say(s.b_commands, "sq connect " + id));
  ASSERT_NE(line_starting(s.b, "b_frontend", "sq reply connect " + id + " result=1"), "")
      << report(s);
  const std::string unasked =
      "Support request " + id + " is permitted for " + std::to_string(s.b_client);
  EXPECT_TRUE(
      wait_until([&] { return s.a.service_log().find(unasked) != std::string::npos; }, 30000))
      << report(s);
  ASSERT_NE(line_starting(s.b, "b_frontend", "session started"), "") << report(s);
  EXPECT_TRUE(wait_until([&] { return count_asked(s, s.b_client, kind_started) >= 1; }, 20000))
      << report(s);
  const std::regex backend_link(
      "IPC link from [0-9]+ \\(backend:" + std::to_string(s.a.console_uid()) + "\\)");
  EXPECT_TRUE(wait_until([&] { return std::regex_search(s.a.service_log(), backend_link); }, 20000))
      << report(s);
}

#define KV_NEED_PERMIT()                                                     \
  do {                                                                       \
    KV_NEED_REQUEST();                                                       \
    if (!w().permitted) GTEST_SKIP() << "A permitted nothing (stage above)"; \
  } while (false)

// A client of the relay of its own that knows the id asks A for a support
// session with it: A offers it the interactive way (its methods) and never
// lets it in unasked. Run on a thread in the relay's namespace, so the
// client's sockets and threads stay there.
TEST_F(support_queue_e2e_test, a_third_client_knowing_the_id_is_asked_not_let_in) {
  KV_NEED_PERMIT();
  world_t& s = w();
  const std::size_t offered = occurrences(s.a.service_log(), "offered methods");
  std::uint32_t stranger_id = 0;
  std::thread client([&] {
    ASSERT_TRUE(s.network.enter(network_t::relay));
    tqnet::test::run_test(
        [&](fiber::scheduler_t&) {
          tqnet::test::socket_client_t stranger(s.relay->client_settings_text("r1") +
                                                "tq.tqnet.listen_socket=0\n");
          ASSERT_TRUE(tqnet::test::poll_until([&] { return stranger.registered(); }, 20000));
          stranger_id = stranger.id();
          app::test::requester_link_t link(stranger, s.a_client);
          link.buffer->push_packet(
              app::test::session_request(app::session_request_packet_t::request_support,
                                         s.request_id.c_str()),
              0, 0);
          link.buffer->drain();
          for (int i = 0; i < 1500; ++i) {
            if (occurrences(s.a.service_log(), "offered methods") > offered) break;
            if (!fiber::sleep(20)) break;
          }
        },
        std::chrono::seconds(90));
  });
  client.join();
  ASSERT_NE(stranger_id, 0u);
  EXPECT_GT(occurrences(s.a.service_log(), "offered methods"), offered) << report(s);
  EXPECT_EQ(s.a.service_log().find("Support request " + s.request_id + " is permitted for " +
                                   std::to_string(stranger_id)),
            std::string::npos)
      << report(s);
}

TEST_F(support_queue_e2e_test, renewals_keep_the_permit_while_a_frontend_runs) {
  KV_NEED_PERMIT();
  world_t& s = w();
  const std::size_t renewals = count_asked(s, s.a_client, kind_permit);
  EXPECT_TRUE(
      wait_until([&] { return count_asked(s, s.a_client, kind_permit) >= renewals + 3; }, 30000))
      << report(s);
  EXPECT_EQ(app::test::permitted_setting(s.a.root()), s.request_id);
  EXPECT_TRUE(s.a_frontend->running());
}

TEST_F(support_queue_e2e_test, a_frontend_stop_rejects_the_request_and_drops_the_permit) {
  KV_NEED_PERMIT();
  world_t& s = w();
  ASSERT_TRUE(s.a_frontend->signal(SIGTERM));
  const std::optional<int> status = s.a_frontend->wait_exit(20000);
  ASSERT_TRUE(status.has_value()) << report(s);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << report(s);
  // A's service rejects the request from the requester's side and takes
  // the id out of the setting the admission reads.
  EXPECT_TRUE(wait_until([&] { return count_asked(s, s.a_client, kind_reject) >= 1; }, 20000))
      << report(s);
  for (const testing::sq_request_log_t& entry : s.relay->support_queue_requests()) {
    if (entry.client != s.a_client || entry.kind != kind_reject) continue;
    EXPECT_EQ(entry.side, 2u);
  }
  EXPECT_TRUE(app::test::setting_becomes(s.a.root(), "")) << report(s);
}

// The console user's trace, which A's processes of that user write.
std::string user_trace(const machine_t& m) {
  return read_text(m.user_data_dir() / "korvane.trace");
}

// The last line of the trace after `from` that begins with `start`, without
// it ("" when none). A trace cut to its recent part (at its size limit)
// is searched whole.
std::string last_trace_line(const machine_t& m, const std::string& start, std::size_t from = 0) {
  const std::string text = user_trace(m);
  if (text.size() < from) from = 0;
  const std::size_t at = text.rfind(start);
  if (at == std::string::npos || at < from) return "";
  return text.substr(at + start.size(), text.find('\n', at) - at - start.size());
}

// The button's place once the window has settled in `state`: the same
// line (its state and the buttons' places, "asking agree=x,y cancel=x,y")
// for a moment, as its layout shifts while answers arrive.
template <typename L>
std::optional<std::pair<int, int>> wait_button(L line_of, const std::string& state,
                                               const std::string& name) {
  std::optional<std::pair<int, int>> place;
  wait_settled(
      line_of,
      [&](const std::string& line) {
        const std::size_t found = line.find(" " + name + "=");
        int x = 0, y = 0;
        if (line.rfind(state, 0) != 0 || found == std::string::npos ||
            std::sscanf(line.c_str() + found + name.size() + 2, "%d,%d", &x, &y) != 2)
          return false;
        place = std::pair{x, y};
        return true;
      },
      300, 40000);
  return place;
}

// Clicks the button of process `pid`'s window as A's user until `done` (a
// few tries, each at the button's latest place, the window raised first:
// an earlier session's accept window may have been mapped over it); false
// when the window never showed it or no click took.
template <typename L, typename F>
bool click_button(Display* display, pid_t pid, L line_of, const std::string& state,
                  const std::string& name, F done) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::optional<std::pair<int, int>> place = wait_button(line_of, state, name);
    if (!place) return false;
    raise_windows_of(display, pid);
    local_click(display, *place);
    if (wait_until(done, 8000)) return true;
  }
  return false;
}

// A request from the request sheet of a windowed support-queue mode on A's
// display: the sheet opens with the command line's text and e-mail, a click
// on its Request button files it, and the sheet starts the accept process
// of the queued request. The request's id, or empty.
std::string file_by_sheet(world_t& s, Display* display, const std::string& text) {
  if (s.a_filer != nullptr) {
    s.a_filer->stop();
    s.a_filer = nullptr;
  }
  const std::size_t from = user_trace(s.a).size();
  s.a_filer = &s.a.start_as_console_user(
      {"--session-queue", "request-support", text, "ann@example.org"}, "a_filer", s.a_env);
  const auto sheet_line = [&] { return last_trace_line(s.a, "The request sheet: ", from); };
  std::string id;
  const auto queued = [&] {
    id = word_after(last_trace_line(s.a, "The support request ", from), "");
    return !id.empty();
  };
  // A click that took may be answered after the click's own wait.
  if (!click_button(display, s.a_filer->pid(), sheet_line, "form", "request", queued) &&
      !wait_until(queued, 20000))
    return "";
  s.request_id = id;
  return id;
}

// The accept process of `id` the sheet started: its pid, once it runs.
pid_t accept_process(world_t& s, const std::string& id) {
  pid_t pid = 0;
  wait_until(
      [&] {
        // The accept process is the only one with the id for an argument.
        const std::vector<pid_t> found = s.a.pids_of(id);
        if (found.empty()) return false;
        pid = found.front();
        s.detached.push_back(pid);
        return true;
      },
      30000);
  return pid;
}

std::string accept_report(const world_t& s) {
  return "\n--- A filer ---\n" + tail_of(s.a.output_of("a_filer")) + "\n--- A user's trace ---\n" +
         tail_of(user_trace(s.a)) + report(s);
}

TEST_F(support_queue_e2e_test, the_request_sheet_starts_the_accept_process_and_cancel_rejects) {
  KV_NEED_WORLD();
  world_t& s = w();
  ::signal(SIGPIPE, SIG_IGN);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const std::string id = file_by_sheet(s, a_screen.display(), "the scanner");
  ASSERT_FALSE(id.empty()) << "no click on Request took" << accept_report(s);
  // B's supporter queue hears it with the text the sheet was opened with.
  const std::string heard = line_starting(s.b, "b_frontend", "sq request " + id + " ");
  EXPECT_NE(heard.find("text=the scanner"), std::string::npos) << heard << accept_report(s);
  // The accept process the sheet started runs beside the frontend that
  // filed the request.
  const pid_t accept = accept_process(s, id);
  ASSERT_NE(accept, 0) << accept_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("runs a support request's accept window") !=
               std::string::npos;
      },
      30000))
      << accept_report(s);
  EXPECT_TRUE(s.a_filer->running());

  // Its window shows the request; Cancel rejects it from the requester's
  // side, and the process ends with the answer.
  const std::size_t from = user_trace(s.a).size();
  const auto window_line = [&] {
    return last_trace_line(s.a, "The accept-support window of " + id + ": ");
  };
  ASSERT_TRUE(click_button(a_screen.display(), accept, window_line, "asking", "cancel",
                           [&] { return count_asked(s, s.a_client, kind_reject) >= 1; }))
      << "no click on Cancel took" << accept_report(s);
  EXPECT_TRUE(wait_until([&] { return ::kill(accept, 0) != 0; }, 20000)) << accept_report(s);
  EXPECT_NE(last_trace_line(s.a, "The accept-support window ends the process (status ", from)
                .rfind("0)", 0),
            std::string::npos)
      << accept_report(s);
  EXPECT_TRUE(s.a_filer->running());
}

// A request the sheet filed whose accept process took a click on Agree:
// A's service permits it. Its id and that process; what failed otherwise.
struct agreed_t {
  std::string id;
  pid_t accept = 0;
  std::string why;
};

agreed_t file_and_agree(world_t& s, Display* display, const std::string& text) {
  agreed_t agreed;
  agreed.id = file_by_sheet(s, display, text);
  if (agreed.id.empty()) return {"", 0, "no click on Request took"};
  agreed.accept = accept_process(s, agreed.id);
  if (agreed.accept == 0) return {"", 0, "the accept process did not start"};
  const auto window_line = [&] {
    return last_trace_line(s.a, "The accept-support window of " + agreed.id + ": ");
  };
  if (!click_button(display, agreed.accept, window_line, "asking", "agree",
                    [&] { return count_asked(s, s.a_client, kind_permit) >= 1; }))
    return {"", 0, "no click on Agree took"};
  if (!app::test::setting_becomes(s.a.root(), agreed.id))
    return {"", 0, "A's service did not permit the request"};
  return agreed;
}

TEST_F(support_queue_e2e_test, agree_in_the_accept_process_lets_b_support_session_in) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (s.b_frontend == nullptr || !s.b_frontend->running())
    GTEST_SKIP() << "B's supporter frontend does not run (stage above)";
  ::signal(SIGPIPE, SIG_IGN);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const agreed_t agreed = file_and_agree(s, a_screen.display(), "the modem");
  ASSERT_TRUE(agreed.why.empty()) << agreed.why << accept_report(s);
  const std::string& id = agreed.id;
  const pid_t accept = agreed.accept;

  ASSERT_TRUE(say(s.b_commands, "sq connect " + id));
  ASSERT_NE(line_starting(s.b, "b_frontend", "sq reply connect " + id + " result=1"), "")
      << accept_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("Support request " + id + " is permitted for " +
                                      std::to_string(s.b_client)) != std::string::npos;
      },
      30000))
      << accept_report(s);
  EXPECT_EQ(::kill(accept, 0), 0);
}

// Every trace of machine `m`'s processes run by its own user.
std::string own_traces(const machine_t& m) {
  return m.service_log() + read_text(m.user_data_dir() / "korvane.trace") +
         read_text(m.root() / "home/.korvane/korvane.trace");
}

// The windowed support-queue connect on B's own display: for a request A
// agreed to, the session opens in B's window and A lets it in unasked; an
// id the server does not know shows its error in a message box.
TEST_F(support_queue_e2e_test, a_windowed_connect_on_b_opens_the_session_or_shows_the_error) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (s.b_frontend == nullptr || !s.b_frontend->running())
    GTEST_SKIP() << "B's supporter frontend does not run (stage above)";
  ::signal(SIGPIPE, SIG_IGN);
  std::string why;
  if (!s.b.start_display(screen_size, why)) GTEST_SKIP() << why;
  // B's service admits one frontend of its user: the console's goes.
  s.b_frontend->stop();
  s.b_frontend = nullptr;
  // A's service serves one accept process beside the frontend: the one
  // the stage above left running goes.
  for (const pid_t pid : s.a.pids_of("accept")) ::kill(pid, SIGTERM);
  ASSERT_TRUE(wait_until([&] { return s.a.pids_of("accept").empty(); }, 20000)) << accept_report(s);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const agreed_t agreed = file_and_agree(s, a_screen.display(), "the router");
  ASSERT_TRUE(agreed.why.empty()) << agreed.why << accept_report(s);
  const std::string& id = agreed.id;

  child_t& connect = s.b.start({"--session-queue", "connect", id}, "b_connect", s.b_env);
  const std::string unasked =
      "Support request " + id + " is permitted for " + std::to_string(s.b_client);
  EXPECT_TRUE(
      wait_until([&] { return s.a.service_log().find(unasked) != std::string::npos; }, 30000))
      << tail_of(s.b.output_of("b_connect")) << "\n--- B's traces ---\n"
      << tail_of(own_traces(s.b)) << accept_report(s);
  EXPECT_NE(line_starting(s.b, "b_connect", "session started"), "")
      << tail_of(s.b.output_of("b_connect"));
  connect.stop();

  child_t& unknown = s.b.start({"--session-queue", "connect", "BCDFGHK"}, "b_unknown", s.b_env);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string traces = own_traces(s.b);
        const std::size_t at = traces.rfind("A message box shows: ");
        return at != std::string::npos && traces.find("not found", at) < traces.find('\n', at);
      },
      30000))
      << tail_of(s.b.output_of("b_unknown")) << "\n--- B's traces ---\n"
      << tail_of(own_traces(s.b));
  EXPECT_TRUE(unknown.running());
  unknown.stop();
}

}  // namespace
}  // namespace e2e
