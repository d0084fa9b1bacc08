// The bytes of connect queues and mailboxes as the other processes of the
// installation see them, and the rules over them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_credentials.h"
#include "app/ipc/ipc_link_parts.h"
#include "app/ipc/ipc_mailbox.h"
#include "app/ipc/ipc_test_util.h"
#include "base/process/shared_memory.h"

namespace app {
namespace {

using base::upid_t;

// Most tests here link the process to itself: one upid is both listener and requester, so both
// ends have the same uid and request() takes the path of named mailboxes, not the sealed one.
class ipc_link_layout_test : public test::ipc_test_t {
 protected:
  ipc_scope_t scope() const { return ipc_scope_t{prefix_, false, self_uid()}; }
  static std::uint32_t self_uid() { return static_cast<std::uint32_t>(::geteuid()); }
  // Copies through memcpy, so the offset needs no alignment, and reads the raw bytes instead of
  // going through the header struct: a moved field fails the test.
  static std::uint32_t u32_at(const void* base, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 4);
    return v;
  }
  static std::uint64_t u64_at(const void* base, std::size_t offset) {
    std::uint64_t v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 8);
    return v;
  }
  // Tells whether the mailbox's "shm" object can still be opened by name. False says nothing about
  // the memory itself, which lives on in every process that has it mapped.
  bool mailbox_named(const upid_t& creator, std::uint32_t number) {
    base::shared_memory_t probe;
    probe.set_quiet();
    return probe.open_existing(scope().mailbox(creator, number).with_suffix("shm"));
  }
};

TEST_F(ipc_link_layout_test, requests_and_mailboxes_byte_for_byte) {
  const upid_t self(base::current_pid());
  ipc_connect_queue_t listener;
  ASSERT_TRUE(listener.listen(scope(), self));
  // Nothing of the queue is in shared memory for others to write.
  base::shared_memory_t probe;
  probe.set_quiet();
  EXPECT_FALSE(probe.open_existing(listener.name().with_suffix("shm")));
  EXPECT_FALSE(probe.open_existing(listener.name().with_suffix("mtx")));

  // Two links from this process: mailboxes n .. n+3, two per link.
  const std::uint32_t first = ipc_mailbox_t::peek_next_number();
  // request() creates the read mailbox before the write mailbox, and each takes the next number.
  // With first = 4, a would read 4 and write 5, and b would read 6 and write 7.
  ipc_link_parts_t a, b;
  ASSERT_EQ(a.request(scope(), self, self), ipc_link_ok);
  ASSERT_EQ(b.request(scope(), self, self), ipc_link_ok);
  EXPECT_EQ(a.read_mailbox.number(), first);
  EXPECT_EQ(a.write_mailbox.number(), first + 1);
  EXPECT_EQ(b.read_mailbox.number(), first + 2);
  EXPECT_EQ(b.write_mailbox.number(), first + 3);
  EXPECT_EQ(listener.pending(), 2u);

  // The header is three 32-bit words: the closed flag at 0, the capacity at 4 (1048576, which is 1
  // << 20) and the fill at 8. A new mailbox is open and empty.
  const void* mailbox = a.write_mailbox.raw();
  EXPECT_EQ(u32_at(mailbox, 0), 0u);
  EXPECT_EQ(u32_at(mailbox, 4), 1048576u);
  EXPECT_EQ(u32_at(mailbox, 8), 0u);

  // Accepted in the order posted; the requester is who the kernel says.
  std::optional<ipc_connect_queue_t::taken_t> taken = listener.take();
  ASSERT_TRUE(taken && taken->peer);
  EXPECT_EQ(taken->request.pid, self.pid);
  EXPECT_EQ(taken->request.tag, 0u);
  EXPECT_EQ(taken->request.read_mailbox, first);
  EXPECT_EQ(taken->request.write_mailbox, first + 1);
  // The request only claims a pid; this identity is found apart from it, and accept() refuses a
  // request that comes without one.
  EXPECT_EQ(taken->peer->process, self);
  EXPECT_EQ(taken->peer->uid, self_uid());
  EXPECT_EQ(listener.pending(), 1u);

  ipc_link_parts_t accepted;
  ASSERT_EQ(accepted.accept(scope(), *taken), ipc_link_ok);
  // The acceptor writes into the requester's read mailbox.
  std::uint32_t taken_bytes = 0;
  const std::uint8_t frame[] = {0, 0, 0, 2, 0x41, 0x99};
  ASSERT_TRUE(accepted.write_mailbox.lock());
  ASSERT_TRUE(accepted.write_mailbox.bytes().append(frame, sizeof(frame), taken_bytes));
  accepted.write_mailbox.unlock();
  // The six bytes raise the fill from 0 to 6 and lie at offset 12, right behind the header words.
  // They show up in a's own mapping, which proves that the two ends were joined crosswise.
  EXPECT_EQ(u32_at(a.read_mailbox.raw(), 8), 6u);
  EXPECT_EQ(std::memcmp(static_cast<const char*>(a.read_mailbox.raw()) + 12, frame, 6), 0);
  // Once both sides hold the mailboxes, their names are gone.
  EXPECT_FALSE(mailbox_named(self, first));
  EXPECT_FALSE(mailbox_named(self, first + 1));
  // Nobody has accepted b yet, so its names must stay: the listener could not open the mailboxes
  // without them.
  EXPECT_TRUE(mailbox_named(self, first + 2));

  // A close marks the writer's mailbox with the byte 1 at offset 0.
  accepted.close(true);
  // The acceptor has closed its own mapping, yet a still reads the flag through the one it holds.
  // Comparing the whole word with 1 also checks that the three bytes after the flag stayed 0.
  EXPECT_EQ(u32_at(a.read_mailbox.raw(), 0), 1u);
  // A requester that gives up before it is accepted removes the names itself, as no acceptor will.
  b.close(false);
  EXPECT_FALSE(mailbox_named(self, first + 2));
}

TEST_F(ipc_link_layout_test, the_33rd_request_overflows_and_leaves_nothing_behind) {
  const upid_t self(base::current_pid());
  ipc_connect_queue_t listener;
  ASSERT_TRUE(listener.listen(scope(), self));
  // The links are kept to the end of the test because their mailbox numbers are compared with the
  // requests taken below.
  std::vector<std::unique_ptr<ipc_link_parts_t>> links;
  for (int i = 0; i < 32; ++i) {
    links.push_back(std::make_unique<ipc_link_parts_t>());
    ASSERT_EQ(links.back()->request(scope(), self, self), ipc_link_ok);
  }
  // Read before the request that fails: request() creates both mailboxes first and learns only
  // from the post that the queue is full, so these are the two numbers whose names must be gone
  // afterwards.
  const std::uint32_t next = ipc_mailbox_t::peek_next_number();
  ipc_link_parts_t overflow;
  EXPECT_EQ(overflow.request(scope(), self, self), ipc_link_queue_overflow);
  EXPECT_STREQ(ipc_link_error_text(ipc_link_queue_overflow), "Remote connect queue overflow.");
  EXPECT_FALSE(mailbox_named(self, next));
  EXPECT_FALSE(mailbox_named(self, next + 1));
  EXPECT_FALSE(overflow.read_mailbox.is_valid());

  // Taken oldest first.
  for (int i = 0; i < 32; ++i) {
    std::optional<ipc_connect_queue_t::taken_t> taken = listener.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->request.read_mailbox, links[i]->read_mailbox.number());
  }
  // An empty queue gives an empty optional, so a listener can take requests in a loop until none
  // is left.
  EXPECT_FALSE(listener.take());
}

TEST_F(ipc_link_layout_test, mailbox_rules_check_the_fill_against_the_real_capacity) {
  std::vector<std::uint8_t> memory(ipc_mailbox_bytes_t::byte_size);
  ipc_mailbox_bytes_t box(memory.data(), static_cast<std::uint32_t>(memory.size()));
  box.init();
  std::uint32_t taken = 0;
  // Ten bytes more than fit: append takes the first `capacity` bytes, reports that number in
  // `taken` and still gives true. The caller has to keep the rest.
  std::vector<std::uint8_t> big(ipc_mailbox_bytes_t::capacity + 10, 0xAB);
  ASSERT_TRUE(box.append(big.data(), static_cast<std::uint32_t>(big.size()), taken));
  EXPECT_EQ(taken, ipc_mailbox_bytes_t::capacity);
  // A full mailbox is no error either: the result is true with 0 bytes taken. False is for a
  // header or a mapping that breaks the rules, as in the cases below.
  ASSERT_TRUE(box.append(big.data(), 1, taken));
  EXPECT_EQ(taken, 0u);
  std::uint8_t out[3];
  ASSERT_TRUE(box.take(out, 3, taken));
  EXPECT_EQ(taken, 3u);

  // `mapped` is only the size the view is told; the memory behind it has byte_size bytes in each
  // case. A fill equal to the capacity is the last valid one, and one byte more is refused even
  // where the header claims room for 0xFFFFFFFF. The fill 0xFFFFFFF0 lies so near the top that
  // adding 16 in 32 bits would give 0.
  struct case_t {
    std::uint32_t capacity_field;
    std::uint32_t fill;
    std::uint32_t mapped;
    bool ok;
  } cases[] = {
      {ipc_mailbox_bytes_t::capacity, ipc_mailbox_bytes_t::capacity, ipc_mailbox_bytes_t::byte_size,
       true},
      // The header's own capacity is not believed.
      {0xFFFFFFFF, ipc_mailbox_bytes_t::capacity + 1, ipc_mailbox_bytes_t::byte_size, false},
      {ipc_mailbox_bytes_t::capacity, 0xFFFFFFF0, ipc_mailbox_bytes_t::byte_size, false},
      {ipc_mailbox_bytes_t::capacity, 10, 4096, false},  // a mapping too small
  };
  for (const case_t& c : cases) {
    auto* header = reinterpret_cast<ipc_mailbox_header_t*>(memory.data());
    header->capacity = c.capacity_field;
    header->fill = c.fill;
    ipc_mailbox_bytes_t view(memory.data(), c.mapped);
    EXPECT_EQ(view.append(out, 1, taken), c.ok);
    // Written again so that take is judged by the fill of the case, whatever append left in the
    // header.
    header->fill = c.fill;
    EXPECT_EQ(view.take(out, 1, taken), c.ok);
  }
}

TEST_F(ipc_link_layout_test, a_request_in_another_process_name_is_not_verified) {
  const upid_t self(base::current_pid());
  ipc_connect_queue_t listener;
  ASSERT_TRUE(listener.listen(scope(), self));
  // Presented by this process for pid 1, as a process that lies could.
  ipc_connect_request_t forged;
  forged.pid = 1;
  forged.read_mailbox = 0;
  forged.write_mailbox = 1;
  const base::string_t gate =
      base::object_file_path(listener.name().with_suffix("cred"), self_uid());
  // The gate delivers the request although its pid is not that of the presenting process:
  // `presented` tells the requester that it arrived, not that it was believed.
  ASSERT_EQ(ipc_credential_gate_t::present(gate.c_str(), forged, self.pid, self_uid()),
            ipc_credential_gate_t::presented);
  std::optional<ipc_connect_queue_t::taken_t> taken = listener.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->request, forged);
  // take() hands out the request with an empty peer instead of dropping it, so a caller must look
  // at `peer` before it uses the pid or the mailbox numbers.
  EXPECT_FALSE(taken->peer);
  ipc_link_parts_t accepted;
  // accept() checks the peer first, so no mailbox is looked up under the claimed pid.
  EXPECT_EQ(accepted.accept(scope(), *taken), ipc_link_unverified);
}

TEST_F(ipc_link_layout_test, a_gate_another_process_bound_first_gets_no_request) {
  // Another process takes the name of this process's gate before it
  // listens: the requester sees from the kernel that the socket is not the
  // listener's and gives it nothing.
  const upid_t self(base::current_pid());
  const base::string_t gate =
      base::object_file_path(scope().connect_queue(self).with_suffix("cred"), self_uid());
  const std::string name(gate.c_str(), gate.length());
  // The gate is static so that it is not destroyed when the lambda returns; the socket has to stay
  // bound while the parent presents its request.
  test::child_t squatter([name] {
    static ipc_credential_gate_t taken;
    return taken.listen(name, 0600);
  });
  // Waiting for the result makes sure that the child has bound the name before the parent goes on.
  ASSERT_TRUE(squatter.result());
  ipc_connect_request_t request;
  request.pid = self.pid;
  // The third argument is the pid that should own the gate. The child owns it here, so the answer
  // is `impostor`, although both processes run under the same uid.
  EXPECT_EQ(ipc_credential_gate_t::present(name, request, self.pid, self_uid()),
            ipc_credential_gate_t::impostor);
  ipc_connect_queue_t queue;
  // Opening the queue still succeeds; the wrong owner is noticed only when a request is posted.
  // ipc_link_parts_t::request() reports that as ipc_link_queue_open.
  ASSERT_TRUE(queue.open(scope(), self, self_uid()));
  EXPECT_EQ(queue.post(request), ipc_connect_queue_t::refused);
}

}  // namespace
}  // namespace app
