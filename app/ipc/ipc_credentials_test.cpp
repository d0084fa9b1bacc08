// The credential gate between real processes: the pid and uid the kernel
// gives for a presentation decide, never the pid a request names or a uid
// the presenter no longer runs as.

#include "app/ipc/ipc_credentials.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_test_util.h"

namespace app {
namespace {

class ipc_credentials_test : public test::ipc_test_t {
 protected:
  std::string gate_name() const { return std::string(prefix_.c_str()) + ".gate"; }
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
    ASSERT_TRUE(gate.listen(gate_name()));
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
