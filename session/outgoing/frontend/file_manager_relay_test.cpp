// The headless frontend's file-manager commands against a real peer (its
// service and backend, through the test relay): browsing, a folder made
// and renamed, a tree copied each way byte-exact, a delete, and the answers
// and operation lines the frontend prints. Without the peer's file-manager
// permission its requests get no answer and its disk stays as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "base/wire/data_writer.h"
#include "net/net_test_util.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/service/link_packets.h"
#include "service/core/service_process_test_util.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return bytes;
}

// The frontend with a command pipe and its printed lines.
class driven_frontend_t {
 public:
  driven_frontend_t(const std::string& root, const std::string& prefix, std::uint32_t peer,
                    const std::string& password) {
    int input[2];
    int output[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    commands_ = input[1];
    output_ = output[0];
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    say(password);
    process_ = std::make_unique<test::role_process_t>(
        root, prefix,
        std::vector<std::string>{"--frontend", "--headless-connect", std::to_string(peer),
                                 "--password-stdin"},
        input[0], std::vector<std::string>{}, output[1]);
    ::close(input[0]);
    ::close(output[1]);
  }
  ~driven_frontend_t() {
    if (commands_ >= 0) ::close(commands_);
    if (process_) {
      process_->signal(SIGTERM);
      process_->wait_exit(20000);
    }
    ::close(output_);
  }
  bool say(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(commands_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Waits (bounded) until a line printed after `from` begins with `prefix`;
  // gives the line, empty when none came.
  std::string wait_line(const std::string& prefix, std::size_t& from, int ms = 20000) {
    for (int waited = 0; waited <= ms; waited += 20) {
      drain();
      for (std::size_t end = printed_.find('\n', from); end != std::string::npos;
           end = printed_.find('\n', from)) {
        const std::string line = printed_.substr(from, end - from);
        from = end + 1;
        if (line.rfind(prefix, 0) == 0) return line;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  std::string printed() {
    drain();
    return printed_;
  }
  std::size_t mark() {
    drain();
    return printed_.size();
  }

 private:
  void drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) return;
      printed_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int commands_ = -1;
  int output_ = -1;
  std::string printed_;
  std::unique_ptr<test::role_process_t> process_;
};

class file_manager_relay_test : public test::relay_pair_test_t {
 protected:
  // `granted`: the file-manager permission of the peer's unattended
  // profile, none: its built-in default. `settings`: further lines of the
  // peer's system.conf.
  void start(std::optional<bool> granted, const std::string& settings = "") {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    const std::string grant =
        !granted ? ""
        : *granted
            ? "tq.security.permission_profiles._unattended_access.permissions.file_manager=1\n"
            : "tq.security.permission_profiles._unattended_access.permissions.file_manager=0\n";
    peer_ = start_peer(*relay_, "--local-service", grant + settings);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    caller_ = start_caller(*relay_);
    test::prepare_process_root(root_);
    peer_dir_ = root_ / "peer_disk";
    own_dir_ = root_ / "own_disk";
    write_file(peer_dir_ / "tree/a.txt", "first file\n");
    write_file(peer_dir_ / "tree/sub/b.bin", pattern(300000, 1));
    write_file(own_dir_ / "up/u.bin", pattern(200000, 2));
    write_file(own_dir_ / "up/deep/v.txt", "uploaded\n");
    fs::create_directories(own_dir_ / "down");
    frontend_ = std::make_unique<driven_frontend_t>(root_.string(), prefix_.c_str(), peer_id_,
                                                    vector_.password.c_str());
    std::size_t from = 0;
    ASSERT_FALSE(frontend_->wait_line("session started", from, 30000).empty())
        << frontend_->printed() << caller_->log();
    // Once the session process has taken the session's permissions.
    ASSERT_TRUE(peer_->log_shows("started, ok", 30000)) << peer_->log();
  }
  void TearDown() override {
    frontend_.reset();
    relay_pair_test_t::TearDown();
  }

  fs::path peer_dir_;
  fs::path own_dir_;
  std::unique_ptr<driven_frontend_t> frontend_;
};

TEST_F(file_manager_relay_test, the_commands_browse_change_and_copy_the_peers_disk_both_ways) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  driven_frontend_t& b = *frontend_;
  std::size_t at = b.mark();
  ASSERT_TRUE(b.say("cd " + peer_dir_.string()));
  EXPECT_EQ(b.wait_line("fm cd", at), "fm cd 0 " + peer_dir_.string())
      << b.printed() << peer_->log();

  ASSERT_TRUE(b.say("mkdir made"));
  EXPECT_EQ(b.wait_line("fm mkdir", at), "fm mkdir 0") << b.printed();
  EXPECT_TRUE(fs::is_directory(peer_dir_ / "made"));
  ASSERT_TRUE(b.say("rename made renamed"));
  EXPECT_EQ(b.wait_line("fm rename", at), "fm rename 0") << b.printed();
  EXPECT_TRUE(fs::is_directory(peer_dir_ / "renamed"));
  EXPECT_FALSE(fs::exists(peer_dir_ / "made"));

  ASSERT_TRUE(b.say("cd tree"));
  EXPECT_EQ(b.wait_line("fm cd", at), "fm cd 0 " + (peer_dir_ / "tree").string()) << b.printed();
  ASSERT_TRUE(b.say("list"));
  EXPECT_EQ(b.wait_line("fm list", at), "fm list 0 2") << b.printed();
  std::vector<std::string> entries;
  for (int i = 0; i < 2; ++i) entries.push_back(b.wait_line("fm entry", at));
  std::sort(entries.begin(), entries.end());
  struct stat a_stat {};
  ASSERT_EQ(::stat((peer_dir_ / "tree/a.txt").c_str(), &a_stat), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rfind("fm entry d ", 0), 0u) << entries[0];
  EXPECT_EQ(entries[0].substr(entries[0].size() - 4), " sub") << entries[0];
  EXPECT_EQ(entries[1].rfind("fm entry f 11 ", 0), 0u) << entries[1];
  EXPECT_EQ(entries[1].substr(entries[1].size() - 6), " a.txt") << entries[1];

  // A download runs here and pulls from the peer.
  ASSERT_TRUE(b.say("cd .."));
  EXPECT_FALSE(b.wait_line("fm cd 0", at).empty()) << b.printed();
  ASSERT_TRUE(b.say("get " + (own_dir_ / "down").string() + " tree"));
  const std::string job_line = b.wait_line("fm get job ", at);
  ASSERT_FALSE(job_line.empty()) << b.printed();
  const std::string job = job_line.substr(std::string("fm get job ").size());
  EXPECT_FALSE(b.wait_line("fm op " + job + " receive event 2 ", at).empty())
      << b.printed() << caller_->log();
  EXPECT_EQ(read_file(own_dir_ / "down/tree/a.txt"), "first file\n");
  EXPECT_EQ(read_file(own_dir_ / "down/tree/sub/b.bin"), pattern(300000, 1));
  struct stat copied {};
  ASSERT_EQ(::stat((own_dir_ / "down/tree/a.txt").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, a_stat.st_mtim.tv_sec);
  // The peer heard of this side's job.
  EXPECT_TRUE(peer_->log_shows("the peer's operation " + job, 10000)) << peer_->log();

  // An upload runs on the peer, which pulls from here; its progress shows
  // here under the peer's offset.
  ASSERT_TRUE(b.say("put " + (own_dir_ / "up").string() + " u.bin deep"));
  EXPECT_FALSE(b.wait_line("fm op 100", at).empty()) << b.printed();
  std::string ended;
  for (int i = 0; i < 50 && ended.empty(); ++i) {
    const std::string line = b.wait_line("fm op 100", at, 2000);
    if (line.find(" event 2 ") != std::string::npos) ended = line;
  }
  EXPECT_NE(ended.find(" send event 2 "), std::string::npos) << b.printed() << peer_->log();
  EXPECT_EQ(read_file(peer_dir_ / "u.bin"), pattern(200000, 2));
  EXPECT_EQ(read_file(peer_dir_ / "deep/v.txt"), "uploaded\n");

  // The peer's delete asks first; one answer for all.
  ASSERT_TRUE(b.say("delete renamed u.bin"));
  std::string asked;
  for (int i = 0; i < 50 && asked.empty(); ++i) {
    const std::string line = b.wait_line("fm op 100", at, 2000);
    if (line.find(" delete event 9 ") != std::string::npos) asked = line;
  }
  ASSERT_FALSE(asked.empty()) << b.printed() << peer_->log();
  const std::string id = asked.substr(6, asked.find(' ', 6) - 6);
  ASSERT_TRUE(b.say("decide " + id + " delete all"));
  std::string deleted;
  for (int i = 0; i < 50 && deleted.empty(); ++i) {
    const std::string line = b.wait_line("fm op " + id + " ", at, 2000);
    if (line.find(" delete event 7 ") != std::string::npos) deleted = line;
  }
  EXPECT_FALSE(deleted.empty()) << b.printed() << peer_->log();
  EXPECT_FALSE(fs::exists(peer_dir_ / "renamed"));
  EXPECT_FALSE(fs::exists(peer_dir_ / "u.bin"));
  EXPECT_TRUE(fs::exists(peer_dir_ / "tree/a.txt"));
  EXPECT_EQ(b.printed().find("Command refused"), std::string::npos) << b.printed();
}

// Requests and commands that get no answer and change nothing on the peer.
void expect_no_answer_and_the_disk_kept(driven_frontend_t& b, const fs::path& peer_dir) {
  std::size_t at = b.mark();
  ASSERT_TRUE(b.say("cd " + peer_dir.string()));
  ASSERT_TRUE(b.say("mkdir made"));
  ASSERT_TRUE(b.say("delete tree"));
  // A request that is answered comes back well within this.
  EXPECT_TRUE(b.wait_line("fm cd", at, 3000).empty()) << b.printed();
  EXPECT_TRUE(b.wait_line("fm mkdir", at, 100).empty()) << b.printed();
  EXPECT_FALSE(fs::exists(peer_dir / "made"));
  EXPECT_TRUE(fs::exists(peer_dir / "tree/sub/b.bin"));
  EXPECT_TRUE(fs::exists(peer_dir / "tree/a.txt"));
}

// The built-in older default "tq.security.file_manager" lets the peer's
// unattended profile use the file manager.
TEST_F(file_manager_relay_test, without_a_setting_the_built_in_default_lets_the_peer_answer) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt));
  driven_frontend_t& b = *frontend_;
  std::size_t at = b.mark();
  ASSERT_TRUE(b.say("cd " + peer_dir_.string()));
  EXPECT_EQ(b.wait_line("fm cd", at), "fm cd 0 " + peer_dir_.string())
      << b.printed() << peer_->log();
  ASSERT_TRUE(b.say("mkdir made"));
  EXPECT_EQ(b.wait_line("fm mkdir", at), "fm mkdir 0") << b.printed();
  EXPECT_TRUE(fs::is_directory(peer_dir_ / "made"));
}

TEST_F(file_manager_relay_test,
       without_the_permission_the_peer_answers_nothing_and_keeps_its_disk) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  expect_no_answer_and_the_disk_kept(*frontend_, peer_dir_);
}

TEST_F(file_manager_relay_test, with_the_switch_off_the_peer_answers_nothing_and_keeps_its_disk) {
  ASSERT_NO_FATAL_FAILURE(start(true, "tq.features.file_manager=false\n"));
  expect_no_answer_and_the_disk_kept(*frontend_, peer_dir_);
  EXPECT_TRUE(peer_->log_shows("the file manager is switched off", 1000)) << peer_->log();
}

// A peer that asks this side to list its own folder, as a controlled side
// must never be able to: the test, as a process of the peer's user, hands
// the peer's service a list request for the session, which passes it on as
// the peer's own. The frontend refuses it and answers nothing.
TEST_F(file_manager_relay_test, a_peer_asking_to_list_this_sides_folder_gets_nothing) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  // The peer's service's number of the session, as its backend heard it.
  std::uint32_t session = 0;
  const std::string peer_log = peer_->log();
  const std::regex announced("session ([0-9]+) announced");
  for (auto it = std::sregex_iterator(peer_log.begin(), peer_log.end(), announced);
       it != std::sregex_iterator(); ++it) {
    session = static_cast<std::uint32_t>(std::stoul((*it)[1].str()));
  }
  ASSERT_NE(session, 0u) << peer_log;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t peer_ns;
    ASSERT_TRUE(join_peer_as_frontend(peer_ns));
    test::service_link_t link(peer_ns, base::upid_t(base::current_pid()));
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    // The peer's first record (number 0): list the current folder.
    channel_envelope_packet_t envelope;
    base::prot::data_writer_be_t body(envelope.payload);
    body.write_u8(0x28);
    file_transfer_packet_28_t(0, 2, 77).write_fields(body);
    envelope.channel_id = session;
    ASSERT_TRUE(result_is_success(link.writer().send(envelope)));
    fiber::sleep(500);
    peer_ns.unregister_self();
  });
  EXPECT_TRUE(caller_->log_shows("the peer's request 77 of kind 2 is refused", 20000))
      << caller_->log() << peer_->log();
  // Nothing came back to the peer's side: no answer reached its host.
  EXPECT_EQ(peer_->log().find("record of kind 3"), std::string::npos) << peer_->log();
  EXPECT_EQ(frontend_->printed().find("Command refused"), std::string::npos);
}

}  // namespace
}  // namespace app
