// The credential gate between real processes: the pid and uid the kernel
// gives for a presentation decide, never the pid a request names or a uid
// the presenter no longer runs as.

#include "app/ipc/ipc_credentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_test_util.h"
#include "app/ipc/socket_file.h"
#include "platform/object_home.h"

namespace app {
namespace {

class ipc_credentials_test : public test::ipc_test_t {
 protected:
  // Among root's objects, open to every user.
  std::string gate_name() const {
    return platform::object_home(0).path + "/" + std::string(prefix_.c_str()) + ".gate";
  }
};

// Presents to the listener of pid `listener` (run by root).
bool sent(const std::string& name, const ipc_connect_request_t& request, std::uint32_t listener) {
  return ipc_credential_gate_t::present(name, request, listener, 0) ==
         ipc_credential_gate_t::presented;
}

ipc_connect_request_t request_of(std::uint32_t pid) {
  ipc_connect_request_t request;
  request.pid = pid;
  request.tag = 0x1234'5678'9abcull;
  request.read_mailbox = 3;
  request.write_mailbox = 4;
  return request;
}

// A requester that writes its request itself, in pieces.
class raw_requester_t {
 public:
  explicit raw_requester_t(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    socklen_t size = 0;
    if (!socket_file_address(path, address, size) ||
        (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0)) {
      close();
    }
  }
  ~raw_requester_t() { close(); }
  raw_requester_t(const raw_requester_t&) = delete;
  raw_requester_t& operator=(const raw_requester_t&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Bytes [from, to) of the request.
  bool write(const ipc_connect_request_t& request, std::size_t from, std::size_t to) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&request);
    return ::send(fd_, bytes + from, to - from, MSG_NOSIGNAL) == static_cast<ssize_t>(to - from);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

ipc_connect_request_t named_in(const ipc_credential_gate_t::taken_t& taken) {
  ipc_connect_request_t named;
  std::memcpy(&named, taken.request, sizeof named);
  return named;
}

TEST_F(ipc_credentials_test, a_request_written_in_pieces_waits_and_keeps_its_place) {
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  ipc_credential_gate_t gate;
  ASSERT_TRUE(gate.listen(gate_name(), 0666));
  ipc_connect_request_t first = request_of(self);
  ipc_connect_request_t second = request_of(self);
  second.read_mailbox = 7;
  raw_requester_t slow(gate_name());
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.write(first, 0, 10));
  // Accepted with ten bytes, and the rest not yet written.
  EXPECT_FALSE(gate.take());
  EXPECT_EQ(gate.arriving(), 1u);
  // The same requester's next request waits behind it.
  ASSERT_TRUE(sent(gate_name(), second, self));
  EXPECT_FALSE(gate.take());
  ::usleep(100 * 1000);
  ASSERT_TRUE(slow.write(first, 10, sizeof first));
  const std::optional<ipc_credential_gate_t::taken_t> taken = gate.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(named_in(*taken), first);
  ASSERT_TRUE(taken->peer);
  EXPECT_EQ(taken->peer->process.pid, self);
  const std::optional<ipc_credential_gate_t::taken_t> next = gate.take();
  ASSERT_TRUE(next);
  EXPECT_EQ(named_in(*next), second);
  EXPECT_FALSE(gate.take());
  EXPECT_EQ(gate.arriving(), 0u);
}

TEST_F(ipc_credentials_test, a_request_that_never_completes_is_dropped_and_holds_nobody_up) {
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  const ipc_connect_request_t request = request_of(self);
  struct case_t {
    const char* what;
    // What the requester does after its first bytes.
    bool closes;
    std::uint32_t arrival_ms;
  };
  const case_t cases[] = {
      {"closed after ten bytes", true, 60000},
      {"silent after ten bytes", false, 50},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    ipc_credential_gate_t gate;
    gate.set_arrival_ms(c.arrival_ms);
    ASSERT_TRUE(gate.listen(gate_name(), 0666));
    raw_requester_t broken(gate_name());
    ASSERT_TRUE(broken.connected());
    ASSERT_TRUE(broken.write(request, 0, 10));
    EXPECT_FALSE(gate.take());
    if (c.closes) broken.close();
    // Bounded: gone at once when closed, after its time when silent.
    for (int round = 0; round < 200 && gate.arriving() != 0; ++round) {
      EXPECT_FALSE(gate.take());
      ::usleep(10 * 1000);
    }
    EXPECT_EQ(gate.arriving(), 0u);
    // The requester's next request is served.
    ASSERT_TRUE(sent(gate_name(), request, self));
    const std::optional<ipc_credential_gate_t::taken_t> taken = gate.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(named_in(*taken), request);
  }
}

TEST_F(ipc_credentials_test, the_kernels_pid_and_uid_decide_not_the_request) {
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  struct case_t {
    const char* what;
    // In the child: presents under `name` to the listener `self` (root).
    bool (*present)(const std::string& name, std::uint32_t self);
    // The pid the request names: the child's or ours.
    bool names_the_child;
    std::optional<std::uint32_t> verified_uid;
  };
  const case_t cases[] = {
      {"another user's process, its own pid",
       [](const std::string& name, std::uint32_t self) {
         return test::become_other_user() &&
                sent(name, request_of(static_cast<std::uint32_t>(::getpid())), self);
       },
       true, test::other_uid},
      {"another user's process naming root's pid",
       [](const std::string& name, std::uint32_t root_pid) {
         return test::become_other_user() && sent(name, request_of(root_pid), root_pid);
       },
       false, std::nullopt},
      {"presented as root, then another user",
       [](const std::string& name, std::uint32_t self) {
         return sent(name, request_of(static_cast<std::uint32_t>(::getpid())), self) &&
                test::become_other_user();
       },
       true, std::nullopt},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    ipc_credential_gate_t gate;
    ASSERT_TRUE(gate.listen(gate_name(), 0666));
    const std::string name = gate_name();
    const auto present = c.present;
    test::child_t child([&] { return present(name, self); });
    ASSERT_TRUE(child.result());
    const std::optional<ipc_credential_gate_t::taken_t> taken = gate.take();
    ASSERT_TRUE(taken);
    ipc_connect_request_t named;
    std::memcpy(&named, taken->request, sizeof named);
    EXPECT_EQ(named.pid, c.names_the_child ? child.pid() : self);
    ASSERT_EQ(taken->peer.has_value(), c.verified_uid.has_value());
    if (taken->peer) {
      EXPECT_EQ(taken->peer->uid, *c.verified_uid);
      EXPECT_EQ(taken->peer->process.pid, child.pid());
    }
    // A presentation is taken once.
    EXPECT_FALSE(gate.take());
  }
}

}  // namespace
}  // namespace app
