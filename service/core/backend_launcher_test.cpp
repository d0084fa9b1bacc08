#include "service/core/backend_launcher.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "net/net_test_util.h"

namespace app {
namespace {

using base::upid_t;

class backend_launcher_test : public test::ipc_test_t {};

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
