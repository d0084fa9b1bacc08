// Another user makes every object a service and its clients will use, under
// its name, wherever that user can write, before the service starts: the
// service (per-user or system-wide, run as root) starts all the same and
// answers, and root's object directory takes nothing of that user's.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/entry/program_version.h"
#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_test_util.h"
#include "base/strings/key_prefix.h"
#include "platform/object_home.h"
#include "rpc/ipc/names.h"
#include "service/core/service_process_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// An object the way one would plant it: a file under a segment's name, a
// FIFO under an event's, a directory under a private directory's, a socket.
struct planted_t {
  enum kind_t { file, fifo, directory, socket_file };
  kind_t kind;
  std::string name;
};

// Makes the object at `path`; the errno of a failure, 0 when it was made.
int plant(const planted_t& object, const std::string& path) {
  int made = -1;
  switch (object.kind) {
    case planted_t::file: {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        made = ::ftruncate(fd, 1 << 16);
        ::fchmod(fd, 0666);
        ::close(fd);
      }
      break;
    }
    case planted_t::fifo:
      made = ::mkfifo(path.c_str(), 0666);
      if (made == 0) ::chmod(path.c_str(), 0666);
      break;
    case planted_t::directory:
      made = ::mkdir(path.c_str(), 0777);
      if (made == 0) ::chmod(path.c_str(), 0777);
      break;
    case planted_t::socket_file: {
      // Left bound and listening for as long as the planting child lives.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      if (made == 0) made = ::listen(fd, 4);
      break;
    }
  }
  return made == 0 ? 0 : errno;
}

// Every name the processes of root's per-user namespace and of the global
// one meet by, with the plain and the system form of each.
std::vector<planted_t> names_of(const base::string_t& prefix) {
  std::vector<planted_t> names;
  const auto add = [&](const base::system_object_name_t& name, bool event) {
    names.push_back({planted_t::file, name.system_name().c_str()});
    if (!event) return;
    names.push_back({planted_t::file, name.with_suffix("event_mtx").system_name().c_str()});
    for (int i = 0; i < 4; ++i) {
      names.push_back(
          {planted_t::fifo,
           std::string(name.with_suffix("subevt").plain_name().c_str()) + "_" + std::to_string(i)});
    }
  };
  for (const bool global : {false, true}) {
    const ipc_scope_t scope{prefix, global, 0};
    const base::system_object_name_t ns = scope.object(scope.namespace_name(korvane_version()));
    add(ns.with_suffix("shm"), false);
    add(ns.with_suffix("mtx"), false);
    add(ns.with_suffix("evt"), true);
    for (const std::uint32_t uid : {0u, test::other_uid}) add(scope.backend_started(uid), true);
  }
  for (const std::uint32_t rpc_scope : {1u, 2u}) {
    for (const char* object : {"qipcstobjs", "qipcstobjmtx"}) {
      names.push_back(
          {planted_t::file, quiver::ipc_object_name(rpc_scope, object).system_name().c_str()});
    }
    names.push_back(
        {planted_t::directory, std::string(quiver::ipc_namespace(rpc_scope).c_str()) + "_qipc"});
  }
  names.push_back({planted_t::directory, std::string(base::key_prefix()) + "_gevt"});
  names.push_back({planted_t::directory, "korvane-0"});
  names.push_back({planted_t::socket_file, std::string(prefix.c_str()) + ".gate"});
  return names;
}

class object_squatting_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the services beside another user";
    for (const char* dir : {"etc", "var/log", "run"}) fs::create_directories(root_ / dir);
    ::chmod((root_ / "run").c_str(), 0755);
  }

  test::run_result_t query_id() const {
    return test::run_command(
        {KORVANE_EXECUTABLE, "--get-id"},
        {"KORVANE_ROOT=" + root_.string(), "KORVANE_IPC_PREFIX=" + std::string(prefix_.c_str())});
  }

  // A child of the other user that plants every name in the shared
  // temporary directory and in root's object directory; true when it made
  // them in the first and nothing in the second.
  std::unique_ptr<test::child_t> squatter() const {
    const std::vector<planted_t> names = names_of(prefix_);
    const std::string shared = (root_ / "tmp").string();
    const std::string roots = (root_ / "run/korvane").string();
    return std::make_unique<test::child_t>([names, shared, roots] {
      if (!test::become_other_user()) return false;
      // The directory itself, when root has not made it yet.
      if (::mkdir(roots.c_str(), 0777) == 0) return false;
      for (const planted_t& object : names) {
        const int made = plant(object, shared + "/" + object.name);
        if (made != 0 && made != EEXIST && made != EADDRINUSE) {
          std::fprintf(stderr, "%s not planted: %s\n", object.name.c_str(), std::strerror(made));
          return false;
        }
        // No directory there yet, or root's (with root's object under the
        // name, or none).
        const int refused = plant(object, roots + "/" + object.name);
        if (refused != EACCES && refused != ENOENT && refused != EEXIST) {
          std::fprintf(stderr, "%s: %s\n", object.name.c_str(), std::strerror(refused));
          return false;
        }
      }
      return true;
    });
  }
};

TEST_F(object_squatting_process_test, names_another_user_took_first_stop_no_service_of_root) {
  for (const char* mode : {"--local-service", "--service"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<test::child_t> planted = squatter();
    ASSERT_TRUE(planted->result());
    test::service_process_t service(root_.string(), prefix_.c_str(), mode);
    ASSERT_GT(service.pid(), 0);
    EXPECT_TRUE(service.log_shows("Service ready")) << service.log();
    const test::run_result_t answer = query_id();
    EXPECT_EQ(answer.code(), 0) << answer.out << answer.err << service.log();
    // Nothing of the other user's is among root's objects, and it still
    // cannot put anything there.
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "run/korvane")) {
      struct stat st {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      EXPECT_NE(st.st_uid, test::other_uid) << entry.path();
    }
    std::unique_ptr<test::child_t> again = squatter();
    EXPECT_TRUE(again->result());
    EXPECT_EQ(query_id().code(), 0) << service.log();
    service.terminate();
    EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
    planted->kill();
    again->kill();
    // The next service's log starts afresh.
    fs::remove(root_ / "var/log/korvane.trace");
    fs::remove_all(root_ / "tmp");
    fs::create_directories(root_ / "tmp");
    ::chmod((root_ / "tmp").c_str(), 01777);
  }
}

}  // namespace
}  // namespace app
