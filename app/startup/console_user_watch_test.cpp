#include "app/startup/console_user_watch.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "config/locations/data_locations.h"
#include "config/locations/data_locations_test_util.h"

namespace app {
namespace {

TEST(console_user_watch, reports_each_change_once) {
  std::atomic<uint32_t> uid{0};
  std::mutex lock;
  std::vector<uint32_t> seen;
  {
    console_user_watch_t watch(
        [&](uint32_t now) {
          std::lock_guard<std::mutex> guard(lock);
          seen.push_back(now);
        },
        5, [&] { return uid.load(); });
    const auto wait_for = [&](std::size_t count) {
      for (int round = 0; round < 400; ++round) {
        {
          std::lock_guard<std::mutex> guard(lock);
          if (seen.size() >= count) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    uid = 1000;
    wait_for(1);
    uid = 0;
    wait_for(2);
    uid = 1001;
    wait_for(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{1000, 0, 1001}));
}

TEST(console_user_watch, stops_without_waiting_for_the_interval) {
  const auto start = std::chrono::steady_clock::now();
  {
    console_user_watch_t watch([](uint32_t) {}, 60000, [] { return 0u; });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

void make_socket(const std::string& path, uid_t owner) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
}

TEST(console_user_watch, x_display_owner_takes_the_lowest_display_not_owned_by_root) {
  if (::getuid() != 0) GTEST_SKIP() << "giving sockets to other users needs root";
  base::test::temp_dir_t dir;
  EXPECT_EQ(x_display_owner((dir / "missing").c_str()), 0u);
  EXPECT_EQ(x_display_owner(dir.path().c_str()), 0u);
  make_socket(dir / "X0", 0);  // a display of root's greeter does not count
  make_socket(dir / "X7", 1007);
  make_socket(dir / "X3", 1003);
  make_socket(dir / "Xz", 1099);
  ASSERT_EQ(::mkdir((dir / "X1").c_str(), 0700), 0);  // not a socket
  EXPECT_EQ(x_display_owner(dir.path().c_str()), 1003u);
}

// A change of console user moves the system-wide service's per-user
// directories to the new user; with nobody there they fall back to the
// system data directory.
class console_change_test : public config_test::root_fixture_t {};

TEST_F(console_change_test, data_locations_follow_the_console_user) {
  on_console_user_changed();
  EXPECT_EQ(std::string(data_locations::user_data_dir().c_str()), home_ + "/.korvane");

  at_console(std::nullopt);
  on_console_user_changed();
  EXPECT_EQ(std::string(data_locations::user_data_dir().c_str()), root_ + "/etc/korvane");
  EXPECT_EQ(std::string(data_locations::system_data_dir().c_str()), root_ + "/etc/korvane");
}

}  // namespace
}  // namespace app
