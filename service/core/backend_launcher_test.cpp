#include "service/core/backend_launcher.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "base/net/host_info.h"
#include "net/net_test_util.h"
#include "platform/console_user.h"
#include "protocol/service/service_packets.h"
#include "service/core/service_core.h"

namespace app {
namespace {

using base::upid_t;

class backend_launcher_test : public test::ipc_test_t {};

// A shell script standing in for the executable; it ignores "--backend".
std::string write_program(const base::test::temp_dir_t& dir, const std::string& body) {
  const std::string path = dir / "stand_in";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Waits (bounded: 20 s, for sanitizer builds on a loaded machine) until
// `done` holds; whether it did.
template <typename predicate_t>
bool wait_until(predicate_t done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::string read_link(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::read_symlink(path, ignored).string();
}

TEST_F(backend_launcher_test, a_started_backend_inherits_no_descriptor_beyond_the_standard_three) {
  base::test::temp_dir_t dir;
  const std::string program = write_program(dir, "exec sleep 10");
  // Inheritable on purpose: the spawner must close it, not rely on O_CLOEXEC.
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  const pid_t pid = static_cast<pid_t>(spawn_backend_process(program.c_str()));
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_GT(pid, 0);
  const std::string proc = "/proc/" + std::to_string(pid);
  // Listed once the shell has become the sleeping program.
  EXPECT_TRUE(wait_until(
      [&] { return std::filesystem::path(read_link(proc + "/exe")).filename() == "sleep"; }));
  // The program's loader holds its libraries open for a moment after the
  // exec: only a descriptor that stays was inherited.
  std::vector<std::string> extra;
  wait_until([&] {
    extra.clear();
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
      const std::string fd = entry.path().filename().string();
      if (fd != "0" && fd != "1" && fd != "2") {
        extra.push_back(fd + " -> " + read_link(entry.path()));
      }
    }
    return extra.empty();
  });
  EXPECT_TRUE(extra.empty()) << "inherited: " << ::testing::PrintToString(extra);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(backend_launcher_test, the_service_reaps_a_backend_it_started_once_it_ends) {
  base::test::temp_dir_t dir;
  const std::string program = write_program(dir, "exit 3");
  service_options_t options;
  options.ipc_prefix = prefix_;
  service_core_t core(nullptr, false, upid_t(base::current_pid()), options);
  std::thread service([&] { core.run(); });
  // Started once the service is registered.
  EXPECT_TRUE(wait_until([&] {
    ipc_namespace_t ns;
    return ns.open(prefix_, false) &&
           ns.find(ipc_role_service, service_core_t::any_sub_id).is_valid();
  }));
  const pid_t pid = static_cast<pid_t>(spawn_backend_process(program.c_str()));
  ASSERT_GT(pid, 0);
  // Neither running nor a zombie: gone, and no longer our child.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(stat); }));
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  core.stop(0);
  service.join();
}

TEST_F(backend_launcher_test, a_live_registered_backend_is_returned_and_otherwise_one_is_started) {
  struct case_t {
    const char* what;
    bool other_backend;  // a live backend process registered before
    bool self_backend;   // the caller itself registered as the backend
    bool launches;
  };
  const case_t cases[] = {
      {"a live backend", true, false, false},
      {"no backend", false, false, true},
      {"only the caller", false, true, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const base::string_t prefix = base::string_t((std::string(prefix_.c_str()) + "b").c_str());
    std::unique_ptr<test::child_t> backend;
    {
      ipc_namespace_t maker;
      ASSERT_TRUE(maker.create(prefix, false));
      if (c.other_backend) {
        backend = std::make_unique<test::child_t>([prefix] {
          auto* ns = new ipc_namespace_t;  // kept until the child is killed
          return ns->open(prefix, false) &&
                 ns->register_self(ipc_role_backend, upid_t(base::current_pid()));
        });
        ASSERT_TRUE(backend->result());
      }
    }
    pid_t spawned = 0;
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(ns.open(prefix, false));
      if (c.self_backend) {
        ASSERT_TRUE(ns.register_self(ipc_role_backend, upid_t(base::current_pid())));
      }
      int launches = 0;
      backend_launcher_t launcher(ns, nullptr, [&] {
        ++launches;
        std::string program = "/bin/sleep";
        std::string seconds = "10";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&spawned, program.c_str(), nullptr, nullptr, argv, nullptr), 0);
        return static_cast<std::uint32_t>(spawned);
      });
      const upid_t found = launcher.find_or_launch_backend(static_cast<std::uint32_t>(::geteuid()));
      EXPECT_EQ(launches, c.launches ? 1 : 0);
      ASSERT_TRUE(found.is_valid());
      if (c.launches) {
        EXPECT_EQ(found.pid, static_cast<std::uint32_t>(spawned));
      } else {
        EXPECT_EQ(found.pid, backend->pid());
      }
      if (c.self_backend) ns.unregister_self();
    });
    if (spawned > 0) {
      ::kill(spawned, SIGKILL);
      ::waitpid(spawned, nullptr, 0);
    }
  }
}

// Stands in for the service's frontend links: notes each request, refuses
// the first `refusals` of them and answers the others at once, as a
// frontend's link would, to the fiber that asked.
class answering_frontends_t : public i_frontend_link_t {
 public:
  struct request_t {
    std::uint32_t link_user;
    std::uint32_t packet_user;
    std::uint32_t kind;
    bool operator==(const request_t&) const = default;
    friend void PrintTo(const request_t& r, std::ostream* os) {
      *os << "{link " << r.link_user << ", packet " << r.packet_user << ", kind " << r.kind << "}";
    }
  };

  bool send_to_frontend(std::uint32_t user, const service_packet_ref_t& packet) override {
    const auto* asked = dynamic_cast<const backend_process_packet_t*>(packet.get());
    requests.push_back({user, asked ? asked->user : ~0u, asked ? asked->kind : ~0u});
    if (refusals > 0) {
      --refusals;
      return false;
    }
    fiber::post(fiber::current(), fiber::msg_ref_t(new mac_return_msg_t(first, second, flag)));
    return true;
  }

  std::vector<request_t> requests;
  int refusals = 0;
  base::upid_t first{4001};
  base::upid_t second{4002};
  bool flag = false;
};

// The running user sits at the console while it lives.
class console_is_me_t {
 public:
  console_is_me_t() {
    const auto uid = static_cast<std::uint32_t>(::geteuid());
    platform::set_console_user_source([uid] {
      return std::optional<platform::console_user_t>(
          platform::console_user_t{uid, platform::user_name_of_uid(uid), false});
    });
  }
  ~console_is_me_t() { platform::set_console_user_source(nullptr); }
  console_is_me_t(const console_is_me_t&) = delete;
  console_is_me_t& operator=(const console_is_me_t&) = delete;
};

TEST_F(backend_launcher_test, each_frontend_ask_goes_over_the_frontend_link_and_takes_its_answer) {
  using request_t = answering_frontends_t::request_t;
  const console_is_me_t console;
  const auto me = static_cast<std::uint32_t>(::geteuid());
  ASSERT_EQ(base::console_user_uid(), me);
  struct case_t {
    const char* what;
    bool frontend_live;  // this process is registered as the user's frontend
    int refusals;
    bool flag;  // what the frontend answers to "does a session show"
    // What the launcher gave: a pid, or the user of session_user_id.
    std::function<std::uint32_t(backend_launcher_t&)> ask;
    std::uint32_t gives;
    std::vector<request_t> requests;
  };
  const auto session_user = [](backend_launcher_t& launcher) {
    std::uint32_t user = 12345;
    EXPECT_TRUE(launcher.session_user_id(user));
    return user;
  };
  const case_t cases[] = {
      {"a frontend to take a session",
       true,
       0,
       false,
       [me](backend_launcher_t& l) { return l.start_via_frontend(me, 1).pid; },
       4002,
       {{me, me, 3}}},
      {"a frontend to take a session, once its link is up",
       true,
       1,
       false,
       [me](backend_launcher_t& l) { return l.start_via_frontend(me, 1).pid; },
       4002,
       {{me, me, 3}, {me, me, 3}}},
      {"the console user's frontend",
       true,
       0,
       false,
       [](backend_launcher_t& l) { return l.request_frontend_process(0).pid; },
       4002,
       {{me, me, 2}}},
      {"a backend the frontend starts",
       true,
       0,
       false,
       [](backend_launcher_t& l) { return l.request_backend_from_frontend().pid; },
       4001,
       {{me, me, 0}}},
      {"a backend, with the link refusing",
       true,
       1,
       false,
       [](backend_launcher_t& l) { return l.request_backend_from_frontend().pid; },
       0,
       {{me, me, 0}}},
      {"a session showing", true, 0, true, session_user, me, {{me, 0, 1}}},
      {"no session showing", true, 0, false, session_user, 0, {{me, 0, 1}}},
      {"a session, with the link refusing", true, 1, true, session_user, 0, {{me, 0, 1}}},
      {"a backend, with no frontend",
       false,
       0,
       false,
       [](backend_launcher_t& l) { return l.request_backend_from_frontend().pid; },
       0,
       {}},
      {"a session, with no frontend", false, 0, true, session_user, 0, {}},
  };
  int index = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const base::string_t prefix =
        base::string_t((std::string(prefix_.c_str()) + "f" + std::to_string(index++)).c_str());
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(ns.create(prefix, false));
      if (c.frontend_live) {
        ASSERT_TRUE(ns.register_self(ipc_role_frontend, upid_t(base::current_pid())));
      }
      answering_frontends_t frontends;
      frontends.refusals = c.refusals;
      frontends.flag = c.flag;
      backend_launcher_t launcher(ns, &frontends, [] {
        ADD_FAILURE() << "no backend is started";
        return 0u;
      });
      EXPECT_EQ(c.ask(launcher), c.gives);
      EXPECT_EQ(frontends.requests, c.requests);
      if (c.frontend_live) ns.unregister_self();
    });
  }
}

TEST_F(backend_launcher_test, without_frontend_links_no_frontend_is_asked) {
  const console_is_me_t console;
  const auto me = static_cast<std::uint32_t>(::geteuid());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    ASSERT_TRUE(ns.register_self(ipc_role_frontend, upid_t(base::current_pid())));
    backend_launcher_t launcher(ns, nullptr);
    EXPECT_FALSE(launcher.start_via_frontend(me, 1).is_valid());
    EXPECT_FALSE(launcher.request_frontend_process(0).is_valid());
    EXPECT_FALSE(launcher.request_backend_from_frontend().is_valid());
    std::uint32_t user = 12345;
    EXPECT_TRUE(launcher.session_user_id(user));
    EXPECT_EQ(user, 0u);
    ns.unregister_self();
  });
}

}  // namespace
}  // namespace app
