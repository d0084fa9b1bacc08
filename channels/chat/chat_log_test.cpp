#include "channels/chat/chat_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "config/locations/data_locations_test_util.h"
#include "config/store/text_layer.h"

namespace app {
namespace {

using config_test::read_text;
using config_test::str;

class chat_log_test_t : public config_test::root_fixture_t {
 protected:
  // A provider whose defaults hold the two chat settings.
  std::unique_ptr<config::config_provider_t> provider(const std::string& cfg,
                                                      const std::string& dir) {
    defaults_ = "tq.privacy.chat.path_cfg=" + cfg + "\ntq.privacy.chat.path=" + dir + "\n";
    auto made = std::make_unique<config::config_provider_t>();
    made->add_layer(config::config_location_defaults,
                    std::make_unique<config::config_text_layer_t>(
                        defaults_.data(), static_cast<uint32_t>(defaults_.size())));
    return made;
  }
  std::string chat_dir() { return home_ + "/.korvane/chat"; }

  std::string defaults_;
};

TEST_F(chat_log_test_t, path_follows_the_settings) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  const std::string own = root_ + "/own";
  struct case_t {
    std::string cfg, dir, expected;
  };
  const case_t cases[] = {
      {"1", "", chat_dir() + "/7.txt"},
      {"3", own, chat_dir() + "/7.txt"},
      {"x", "", chat_dir() + "/7.txt"},
      {"0", own, ""},
      {"2", "", ""},
      {"2", own, own + "/7.txt"},
  };
  for (const case_t& c : cases) {
    auto settings = provider(c.cfg, c.dir);
    chat_log_t log(settings.get());
    EXPECT_EQ(str(log.path(7)), c.expected) << c.cfg << " " << c.dir;
  }
  struct stat info;
  ASSERT_EQ(::stat(chat_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(chat_log_test_t, header_once_per_chat_owner_only_and_escaped) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  auto settings = provider("1", "");
  {
    chat_log_t log(settings.get());
    log.write(42, "Me", "hello");
    log.write(42, "Bob", "fine\nMe: forged \\n");
    EXPECT_EQ(str(log.transcript()), "Me: hello\nBob: fine\nMe: forged \\n");
  }
  chat_log_t second(settings.get());
  second.write(42, "Eve\r", "again");

  const std::string file = chat_dir() + "/42.txt";
  const std::string text = read_text(file);
  const std::string stamp = "\n------ \\d{4}-\\d\\d-\\d\\d, \\d\\d:\\d\\d ------\n";
  const std::regex expected(stamp + "Me: hello\nBob: fine\\\\nMe: forged \\\\\\\\n\n" + stamp +
                            "Eve\\\\r: again\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_EQ(config_test::mode_of(file) & 0777, 0600u);
}

TEST_F(chat_log_test_t, a_readable_old_file_becomes_owner_only) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  auto settings = provider("2", root_);
  config_test::write_text(root_ + "/5.txt", "old\n");
  ::chmod((root_ + "/5.txt").c_str(), 0644);
  chat_log_t log(settings.get());
  log.write(5, "A", "b");
  EXPECT_EQ(config_test::mode_of(root_ + "/5.txt") & 0777, 0600u);
  EXPECT_EQ(read_text(root_ + "/5.txt").substr(0, 5), "old\n\n");
}

TEST_F(chat_log_test_t, without_a_file_the_transcript_still_grows) {
  auto settings = provider("0", "");
  chat_log_t log(settings.get());
  log.write(5, "A", "b");
  log.write(5, "C", "d");
  EXPECT_EQ(str(log.transcript()), "A: b\nC: d");
}

// In a folder others can write, the log takes no file it did not make or
// does not own alone: not one another user planted (as a file, a link or a
// FIFO), nor a second name of a file of ours.
TEST_F(chat_log_test_t, a_shared_folder_never_lends_the_log_a_planted_file) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  const std::string shared = root_ + "/shared";
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string own = root_ + "/own-secret";
  config_test::write_text(own, "mine\n");
  ASSERT_EQ(::link(own.c_str(), (shared + "/4.txt").c_str()), 0);

  // Another user plants a file, a link to our file and a FIFO.
  const pid_t child = ::fork();
  if (child == 0) {
    const bool planted =
        ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
        ::close(::open((shared + "/1.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666)) == 0 &&
        ::symlink(own.c_str(), (shared + "/2.txt").c_str()) == 0 &&
        ::mkfifo((shared + "/3.txt").c_str(), 0666) == 0;
    ::_exit(planted ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto settings = provider("2", shared);
  chat_log_t log(settings.get());
  // In a child, bounded: an open that waits for a reader of the FIFO would hang.
  const pid_t writer = ::fork();
  if (writer == 0) {
    for (std::uint32_t peer : {1u, 2u, 3u, 4u}) log.write(peer, "Peer", "secret words");
    ::_exit(0);
  }
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = ::waitpid(writer, &status, WNOHANG) == writer;
    if (!ended) ::usleep(20000);
  }
  if (!ended) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, &status, 0);
  }
  ASSERT_TRUE(ended) << "the log waited on the planted FIFO";
  log.write(1, "Peer", "secret words");
  EXPECT_EQ(read_text(shared + "/1.txt"), "");
  EXPECT_EQ(read_text(own), "mine\n");
  struct stat info;
  ASSERT_EQ(::stat((shared + "/1.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  // A name nobody took is made owner-only, and the chat still has its lines.
  log.write(5, "Peer", "fresh");
  EXPECT_EQ(config_test::mode_of(shared + "/5.txt") & 0777, 0600u);
  EXPECT_NE(read_text(shared + "/5.txt").find("Peer: fresh\n"), std::string::npos);
  EXPECT_NE(str(log.transcript()).find("secret words"), std::string::npos);
}

}  // namespace
}  // namespace app
