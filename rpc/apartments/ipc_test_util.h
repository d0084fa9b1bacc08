#pragma once
// For tests of calls between processes: a pipe between the test and its
// forked children, and a fixture that gives the run a namespace of its own
// and removes what killed children leave behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/strings/key_prefix.h"
#include "base/threading/thread_id.h"
#include "platform/root_test_util.h"
#include "rpc/apartments/ipc_apartment.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"

namespace quiver::test {

// Bytes between the test and its children.
struct pipe_t {
  pipe_t() { EXPECT_EQ(::pipe(fds), 0); }
  ~pipe_t() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void put(std::uint32_t v) { EXPECT_EQ(::write(fds[1], &v, 4), 4); }
  std::uint32_t get() {
    std::uint32_t v = 0;
    EXPECT_EQ(::read(fds[0], &v, 4), 4);
    return v;
  }
  int fds[2];
};

inline base::auto_acquire_t<quiver_impl::i_interproc_object_storage_t> ipc_storage() {
  return query<quiver_impl::i_interproc_object_storage_t>(
      get_runtime()->get_interproc_object_storage().get());
}

inline quiver_impl::ipc_apartment_t* ipc_apartment() {
  return static_cast<quiver_impl::ipc_apartment_t*>(
      get_runtime()->get_rpc_apartment(quiver_impl::kind_interproc).get());
}

class ipc_fixture_t : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    std::filesystem::create_directories(root_ / "tmp");
    // A namespace of this test run's own.
    static char prefix[32];
    std::snprintf(prefix, sizeof prefix, "rt%d", static_cast<int>(::getpid()));
    base::set_key_prefix(prefix);
  }
  void TearDown() override {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    for (pid_t child : killed_) remove_mailbox_of(child);
    // The shared table and its lock outlive every apartment; this run's go here.
    base::shared_memory_t::unlink(ipc_object_name(1, "qipcstobjs"));
    base::shared_memory_t::unlink(ipc_object_name(1, "qipcstobjmtx"));
    base::set_key_prefix(nullptr);
    test_root_t::TearDown();
  }
  // A killed child leaves its mailbox; its main thread's id is its pid.
  static void remove_mailbox_of(pid_t child) {
    for (std::uint32_t thread : {static_cast<std::uint32_t>(child), base::current_thread_id32()}) {
      const rpc_address_t a{thread, static_cast<std::uint32_t>(child), 0, 0};
      for (const char* name : {"qipcmtx", "qipcctrl"}) {
        base::shared_memory_t::unlink(ipc_object_name(1, ipc_address_name(name, a)));
      }
      base::shared_memory_t::unlink(
          ipc_object_name(1, ipc_address_name("qipcq", a) + base::string_t("_0")));
    }
  }
  // Forks a child that opens an inter-process runtime, runs `publish`, says
  // 1 on `out` and serves until its runtime quits; then it says 2 and waits
  // to be killed.
  pid_t spawn(pipe_t& out, const std::function<void()>& publish) {
    const pid_t child = ::fork();
    if (child == 0) {
      {
        runtime_scope_t scope(flag_interproc);
        publish();
        out.put(1);
        scope.runtime()->run();
      }
      out.put(2);
      ::pause();
      ::_exit(0);
    }
    children_.push_back(child);
    killed_.push_back(child);
    EXPECT_EQ(out.get(), 1u);
    return child;
  }
  // A fork whose child has process id `pid` (a pid come round again), or -1:
  // root sets the namespace's last pid just below it, and another process of
  // the machine may take the pid first, so it tries a few times.
  static pid_t fork_as(pid_t pid) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "we");
      if (!last) return -1;
      const bool written = std::fprintf(last, "%d", static_cast<int>(pid - 1)) > 0;
      if (std::fclose(last) != 0 || !written) return -1;
      const pid_t child = ::fork();
      if (child <= 0) {
        if (child == 0 && ::getpid() != pid) ::_exit(0);
        return child;
      }
      if (child == pid) return child;
      ::waitpid(child, nullptr, 0);
    }
    return -1;
  }
  std::vector<pid_t> children_;
  std::vector<pid_t> killed_;
};

}  // namespace quiver::test
