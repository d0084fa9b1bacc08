#include "app/frontend/open_handoff.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>

#include "app/ipc/socket_file.h"
#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

TEST(open_handoff, links_and_connection_files_are_handed_typed_addresses_not) {
  const struct {
    const char* argument;
    bool handed;
  } cases[] = {
      {"korvane://123456789", true},
      {"korvane-assist://sq-accept/bcdfgh", true},
      {"file:///home/u/a.korvaneid", true},
      {"/home/u/a.korvaneid", true},
      {"123456789", false},
      {"host-a:5938", false},
      {"/home/u/session.korvane", false},  // a recording plays where it was asked for
      {"--frontend", false},
      {"://nothing", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_handed_text(c.argument), c.handed) << c.argument;
  // "--play" hands its recording over by its absolute path.
  const struct {
    const char* text;
    bool recording;
  } recordings[] = {{"/home/u/session.korvane", true},
                    {"session.korvane", false},
                    {"/home/u/a.korvaneid", false},
                    {"/home/u/a\n.korvane", false},
                    {"korvane://123456789", false}};
  for (const auto& r : recordings) EXPECT_EQ(is_handed_recording(r.text), r.recording) << r.text;
}

// Sends `bytes` to the listener at `path` and holds the link open until
// the listener answers or closes it.
std::string send_raw(const std::string& path, const std::string& bytes) {
  sockaddr_un address;
  socklen_t size = 0;
  if (!socket_file_address(path, address, size)) return "no address";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    ::close(fd);
    return "no listener";
  }
  if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char answer = 0;
  const ssize_t got = ::read(fd, &answer, 1);
  ::close(fd);
  return got == 1 ? std::string(1, answer) : std::string();
}

TEST(open_handoff, the_running_frontend_takes_a_line_of_its_own_user_and_answers) {
  base::test::temp_dir_t dir;
  const std::string path = dir.path() + "/open";
  // Nobody listens yet: the second start gets no answer and goes on itself.
  EXPECT_FALSE(hand_over_open_text("korvane://123456789", std::chrono::milliseconds(500), path));

  open_handoff_listener_t listener(path);
  std::string problem;
  ASSERT_TRUE(listener.listen(problem)) << problem;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second frontend cannot take the name over.
  open_handoff_listener_t second(path);
  EXPECT_FALSE(second.listen(problem));
  EXPECT_EQ(problem, "another frontend listens");
  EXPECT_FALSE(listener.take());  // nobody waits

  auto sent = std::async(std::launch::async, [&] {
    return hand_over_open_text("korvane://123456789", std::chrono::milliseconds(5000), path);
  });
  std::optional<std::string> taken;
  for (int i = 0; i < 500 && !taken; ++i) {
    taken = listener.take();
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(taken, "korvane://123456789");
  EXPECT_TRUE(sent.get());
  // Texts with a line end or beyond the limit are never sent.
  EXPECT_FALSE(hand_over_open_text("a\nb", std::chrono::milliseconds(100), path));
  EXPECT_FALSE(hand_over_open_text(std::string(open_handoff_listener_t::max_text + 1, 'a'),
                                   std::chrono::milliseconds(100), path));
}

TEST(open_handoff, requests_too_long_unfinished_or_of_another_user_are_refused) {
  base::test::temp_dir_t dir;
  const std::string path = dir.path() + "/open";
  open_handoff_listener_t listener(path);
  std::string problem;
  ASSERT_TRUE(listener.listen(problem)) << problem;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"beyond the limit", std::string(open_handoff_listener_t::max_text + 600, 'a') + "\n"},
      {"no line end within the wait", "korvane://123456789"},
      {"an empty line", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = std::async(std::launch::async, [&] { return send_raw(path, c.bytes); });
    // Each take() reads what waits, within its own read limit.
    const auto start = std::chrono::steady_clock::now();
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      EXPECT_FALSE(listener.take());
    }
    EXPECT_EQ(answer.get(), "");
  }

  // The file is owner-only; a process of another user, were it let in,
  // would still not be heard. Root's test: open the file to that user and
  // let a child of that uid try.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // No threads here: only system calls.
    if (::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    ::_exit(send_raw(path, "korvane://123456789\n") == "1" ? 1 : 0);
  }
  bool refused = false;
  for (int i = 0; i < 500; ++i) {
    (void)listener.take();
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace app
