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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "net/net_test_util.h"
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

}  // namespace
}  // namespace app
