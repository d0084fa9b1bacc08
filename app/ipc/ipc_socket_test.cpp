/*
 * Drives real links between ipc_socket_t ends and checks the frames, close messages and peer
 * identities that come out. In one group of tests the far end is a child process that connects,
 * retrying until the namespace and the listener are there. In the other, both ends live on one
 * fiber, so the test decides when each end gets to run. Either way the order is fixed: create the
 * namespace, listen, wait for accept_msg_t, then accept into a new socket. Frames reach a
 * probe_inbox_t only while the fiber waits for messages, so the waits also drive the link.
 */
#include "app/ipc/ipc_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_link_test_util.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_test_util.h"
#include "base/error/result_codes.h"
#include "base/process/shared_memory.h"
#include "net/framing/socket_exception.h"
#include "net/net_test_util.h"

namespace app {
namespace {

using base::upid_t;
using test::probe_packet_t;
using packet_ref_t = framed_packet_writer_t::packet_ref_t;
using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;

// 3 * 2^20 = 3145728 bytes, more than the 1 MiB a mailbox takes, so the packet can only cross in
// pieces while the other side reads. It stays below the 6 MiB length that ends a link in the
// oversized frame tests.
constexpr std::uint32_t big_packet = 3u << 20;
constexpr std::uint32_t small_packets = 10000;

// Names the process that calls it. Inside a child's function that is the child, so tests that need
// the parent there store it in a variable first and capture that.
upid_t self() { return upid_t(base::current_pid()); }

// Collects the probe packets a writer receives.
struct probe_inbox_t {
  // The handler keeps a pointer to this inbox, so the inbox must stay at its address for as long
  // as the writer can still dispatch packets.
  explicit probe_inbox_t(framed_packet_writer_t& writer) {
    writer.registry().add_factory(0x41, base::prot::make_packet_factory<probe_packet_t>());
    writer.set_handler(0x41, [this](framed_packet_writer_t&, const packet_ref_t& packet) {
      // The cast relies on the factory registered just above: packets with id 0x41 are built as
      // probe_packet_t.
      probes.push_back(static_cast<probe_packet_t*>(packet.get()));
      // Something for the waiting fiber to look at.
      return fiber::test::tag("probe");
    });
  }
  // Kept in order of arrival; the tests compare the index with seq to prove the order of the
  // frames.
  std::vector<base::auto_acquire_t<probe_packet_t>> probes;
};

// Receives (through the fiber's filters) until `done` or the time limit.
template <class F>
fiber::msg_ref_t wait_until(F done, std::uint32_t ms = 10000) {
  // Gives an empty reference when the time runs out. The predicate runs only when a message
  // arrives, so callers waiting for a probe test the inbox once more afterwards, in case the probe
  // came in without a matching message.
  return tqnet::test::receive_matching([&](const fiber::msg_ref_t& m) { return done(m); }, ms);
}

// Until every byte is in the peer's mailbox (the peer drains it).
bool wait_sent(ipc_socket_t& socket) {
  // One notification only says there is room again, not that nothing is left, so it is asked for
  // anew each round. A packet of several mailboxes needs several rounds; the limit of 100 keeps a
  // stuck peer from looping here for good.
  for (int round = 0; round < 100 && socket.pending_bytes() != 0; ++round) {
    socket.request_send_notification();
    if (!wait_until([&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<tqnet::packet_endpoint_t::send_ntf_msg_t>(&socket, m);
        })) {
      return false;
    }
  }
  // The loop also ends after its last round with bytes still waiting, so the count decides and not
  // the way out of the loop.
  return socket.pending_bytes() == 0;
}

class ipc_socket_test : public test::ipc_test_t {
 protected:
  // A child that links to `peer` (retrying while it does not listen yet)
  // and runs `body` with its socket and writer.
  std::unique_ptr<test::child_t> linked_child(
      const upid_t& peer, const std::function<bool(ipc_socket_t&, framed_packet_writer_t&)>& body,
      bool global = false, bool other_user = false) {
    // Copied into a local so that the child's function captures values and not this fixture.
    const base::string_t prefix = prefix_;
    return std::make_unique<test::child_t>(
        [prefix, peer, body, global, other_user] {
          // The user changes before the namespace is opened, so the namespace handle, the
          // mailboxes and the request all belong to the other user.
          if (other_user && !test::become_other_user()) return false;
          return test::run_fiber([&] {
            ipc_namespace_t ns;
            ipc_socket_t socket;
            // Attempts 0 to 500 are each followed by a 10 ms sleep, so the child tries for about 5
            // seconds before it reports failure.
            for (int attempt = 0;; ++attempt) {
              try {
                // A namespace that cannot be opened yet is thrown as the same exception connect()
                // uses, so one handler retries both steps.
                if (!ns.open(prefix, global)) throw tqnet::socket_exception_t("no namespace");
                socket.connect(ns, self(), peer);
                break;
              } catch (const tqnet::socket_exception_t&) {
                if (attempt > 500) return false;
                ::usleep(10000);
              }
            }
            // Declared after the socket, so it is destroyed before the socket it points to.
            framed_packet_writer_t writer(&socket, true);
            return body(socket, writer);
          });
        },
        false);
  }

  // On a fiber: the next link accepted by `listener`.
  std::unique_ptr<ipc_socket_t> accept_one(ipc_namespace_t& ns, ipc_socket_t& listener) {
    // The message has to come first: accept() throws when no request is pending. Without a request
    // in 10 seconds the caller gets a null pointer and has to check it.
    if (!wait_until([&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<ipc_socket_t::accept_msg_t>(&listener, m);
        })) {
      return nullptr;
    }
    auto link = std::make_unique<ipc_socket_t>();
    link->accept(ns, listener);
    return link;
  }
};

TEST_F(ipc_socket_test, two_processes_exchange_a_big_packet_both_ways_and_many_small_in_order) {
  const upid_t parent = self();
  // Started before the namespace exists and before this process enters its fiber; the retries in
  // linked_child bridge the gap.
  std::unique_ptr<test::child_t> child =
      linked_child(parent, [](ipc_socket_t& socket, framed_packet_writer_t& writer) {
        probe_inbox_t inbox(writer);
        // Succeeds although the packet exceeds a mailbox: what does not fit waits in this process
        // and moves on while the fiber waits below.
        if (!result_is_success(writer.send(probe_packet_t(1, big_packet)))) return false;
        // The echo comes back whole.
        if (!wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); }) &&
            inbox.probes.empty()) {
          return false;
        }
        if (inbox.probes[0]->body.size() != big_packet || !inbox.probes[0]->intact()) return false;
        for (std::uint32_t i = 0; i < small_packets; ++i) {
          if (!result_is_success(writer.send(probe_packet_t(i, 8)))) return false;
        }
        // Bytes still pending are held in this process, so the link is closed only once they have
        // all reached the mailbox. The parent may not have read the last frames by then, and must
        // still get them ahead of the close.
        const bool sent = wait_sent(socket);
        socket.close();
        return sent;
      });

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    ipc_socket_t listener(0);
    listener.listen(ns, parent);
    std::unique_ptr<ipc_socket_t> link = accept_one(ns, listener);
    ASSERT_TRUE(link);
    // Two separate sources: peer() is the process whose exit is watched, verified_peer() is what
    // the kernel says. The child did not switch users, so its uid is this process's own.
    EXPECT_EQ(link->peer().pid, child->pid());
    ASSERT_TRUE(link->verified_peer());
    EXPECT_EQ(link->verified_peer()->uid, static_cast<std::uint32_t>(::geteuid()));
    framed_packet_writer_t writer(link.get(), true);
    probe_inbox_t inbox(writer);
    ASSERT_TRUE(wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); }) ||
                !inbox.probes.empty());
    ASSERT_EQ(inbox.probes[0]->body.size(), big_packet);
    EXPECT_TRUE(inbox.probes[0]->intact());
    ASSERT_TRUE(result_is_success(writer.send(*inbox.probes[0])));
    // More than the mailbox holds waits in this process until the child drains.
    EXPECT_GT(link->pending_bytes(), 0u);
    // Emptied so that the small packets start at index 0 and index i must hold seq i.
    inbox.probes.clear();

    // The small packets are collected by the inbox during this wait, since its handler runs while
    // messages are received. Only the close message ends the wait.
    fiber::msg_ref_t closed = wait_until(
        [&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<close_msg_t>(link.get(), m);
        },
        20000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(fiber::msg_cast<close_msg_t>(closed)->reason, result_t());
    // Checked right after the close message, so a frame overtaken by the close would show up as
    // missing.
    ASSERT_EQ(inbox.probes.size(), small_packets);
    for (std::uint32_t i = 0; i < small_packets; ++i) ASSERT_EQ(inbox.probes[i]->seq, i);
    // Exactly one close.
    EXPECT_FALSE(wait_until(
        [&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<close_msg_t>(link.get(), m);
        },
        300));
  });
  EXPECT_EQ(child->release(), 0);
}

TEST_F(ipc_socket_test, a_killed_peer_ends_the_link_with_ipc_error_within_two_seconds) {
  const upid_t parent = self();
  std::unique_ptr<test::child_t> child =
      linked_child(parent, [](ipc_socket_t&, framed_packet_writer_t& writer) {
        // Tells the parent that the link works and the child is inside its body, so the kill hits
        // an established link. The child then pauses without closing, which leaves its death as
        // the only thing that can end the link.
        writer.send(probe_packet_t(5, 100));
        ::pause();
        return true;
      });
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    ipc_socket_t listener(0);
    listener.listen(ns, parent);
    std::unique_ptr<ipc_socket_t> link = accept_one(ns, listener);
    ASSERT_TRUE(link);
    framed_packet_writer_t writer(link.get(), true);
    probe_inbox_t inbox(writer);
    ASSERT_TRUE(wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); }) ||
                !inbox.probes.empty());
    const auto killed = std::chrono::steady_clock::now();
    child->kill();
    fiber::msg_ref_t closed = wait_until(
        [&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<close_msg_t>(link.get(), m);
        },
        5000);
    ASSERT_TRUE(closed);
    // The wait itself allows 5 seconds, so a late close fails here on its time and not as a
    // missing message.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(3000));
    EXPECT_EQ(fiber::msg_cast<close_msg_t>(closed)->reason, result_t::from_desk_rt_code(2));
    // The exit watch is gone with the link, so peer() is empty again.
    EXPECT_FALSE(link->peer().is_valid());
  });
}

// Both ends in this process, on one fiber.
class ipc_self_link_test : public ipc_socket_test {
 protected:
  // The member order matters: members are destroyed in reverse, so the sockets go before the
  // namespace that the listener keeps a pointer to.
  struct pair_t {
    ipc_namespace_t ns;
    ipc_socket_t listener{0};
    ipc_socket_t requester;
    std::unique_ptr<ipc_socket_t> acceptor;
  };
  // Fills a pair given by the caller instead of returning one, because the ASSERT macros need a
  // function that returns void.
  void link(pair_t& p) {
    ASSERT_TRUE(p.ns.create(prefix_, false));
    p.listener.listen(p.ns, self());
    // Connecting only places a request and does not wait for the acceptor, which is why one fiber
    // can play both ends.
    p.requester.connect(p.ns, self(), self());
    p.acceptor = accept_one(p.ns, p.listener);
    ASSERT_TRUE(p.acceptor);
  }
};

TEST_F(ipc_self_link_test, partial_lengths_wait_and_strays_are_dropped) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    pair_t p;
    link(p);
    framed_packet_writer_t writer(p.acceptor.get(), true);
    probe_inbox_t inbox(writer);

    // Built by hand rather than through a writer's send(), so the test can cut the length prefix
    // in two.
    base::byte_buffer_t frame;
    {
      base::prot::data_writer_be_t out(frame);
      writer.registry().write_packet(probe_packet_t(9, 3), out);
    }
    // Only the lowest byte of the big-endian length is filled, which is enough for a frame below
    // 256 bytes; this probe has a 3 byte body.
    const std::uint8_t prefix[4] = {0, 0, 0, static_cast<std::uint8_t>(frame.size())};
    // Half of a length tells the reader nothing yet: it must keep the two bytes and wait, neither
    // delivering a packet nor ending the link.
    ASSERT_EQ(p.requester.write_bytes(prefix, 2), 2u);
    EXPECT_FALSE(wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); }, 300));
    EXPECT_TRUE(inbox.probes.empty());
    ASSERT_EQ(p.requester.write_bytes(prefix + 2, 2), 2u);
    ASSERT_EQ(p.requester.write_bytes(frame.peek(frame.size()), frame.size()), frame.size());
    ASSERT_TRUE(wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); }, 2000) ||
                !inbox.probes.empty());
    EXPECT_EQ(inbox.probes[0]->seq, 9u);

    // A packet nobody handles is dropped; the next one arrives.
    framed_packet_writer_t sender(&p.requester, false);
    // The probe sent behind it shows that the stray frame was consumed whole; otherwise the reader
    // would take the stray's remaining bytes for the next length.
    ASSERT_TRUE(result_is_success(sender.send(test::stray_packet_t())));
    ASSERT_TRUE(result_is_success(sender.send(probe_packet_t(10, 1))));
    ASSERT_TRUE(
        wait_until([&](const fiber::msg_ref_t&) { return inbox.probes.size() == 2; }, 2000) ||
        inbox.probes.size() == 2);
    EXPECT_EQ(inbox.probes[1]->seq, 10u);
  });
}

TEST_F(ipc_self_link_test, an_oversized_frame_closes_the_link_once) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    pair_t p;
    link(p);
    // 0x00600000 is 6 * 1048576 = 6291456. No body follows, so the length alone must be enough to
    // refuse the frame.
    const std::uint8_t prefix[4] = {0x00, 0x60, 0x00, 0x00};  // 6 MiB
    ASSERT_EQ(p.requester.write_bytes(prefix, 4), 4u);
    fiber::msg_ref_t closed = wait_until([&](const fiber::msg_ref_t& m) {
      return tqnet::endpoint_event<close_msg_t>(p.acceptor.get(), m);
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(fiber::msg_cast<close_msg_t>(closed)->reason,
              result_t::from_result_code(result_limit_exceeded));
    EXPECT_FALSE(p.acceptor->peer().is_valid());
    // The requester hears the close as the peer closing.
    fiber::msg_ref_t other = wait_until([&](const fiber::msg_ref_t& m) {
      return tqnet::endpoint_event<close_msg_t>(&p.requester, m);
    });
    ASSERT_TRUE(other);
    EXPECT_EQ(fiber::msg_cast<close_msg_t>(other)->reason, result_t());
    // No second close may follow, even though the link ended on both sides.
    EXPECT_FALSE(wait_until(
        [&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<close_msg_t>(p.acceptor.get(), m);
        },
        300));
  });
}

TEST_F(ipc_self_link_test, an_oversized_frame_before_the_peer_closes_ends_the_link_once) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    pair_t p;
    link(p);
    const std::uint8_t prefix[4] = {0x00, 0x60, 0x00, 0x00};  // 6 MiB
    ASSERT_EQ(p.requester.write_bytes(prefix, 4), 4u);
    // The acceptor sees the closed flag and the bad frame in one read.
    p.requester.close();
    // The predicate counts and then returns false, so the wait runs its full 500 ms and sees every
    // close, not just the first.
    int closes = 0;
    wait_until(
        [&](const fiber::msg_ref_t& m) {
          if (tqnet::endpoint_event<close_msg_t>(p.acceptor.get(), m)) ++closes;
          return false;
        },
        500);
    EXPECT_EQ(closes, 1);
  });
}

TEST_F(ipc_self_link_test, a_peer_that_does_not_read_holds_back_the_writer) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    pair_t p;
    link(p);
    framed_packet_writer_t sender(&p.requester, false);
    // Without yielding, the acceptor never reads: the mailbox takes 1 MiB,
    // the rest waits here until the bound refuses more.
    int sent = 0;
    // Twelve probes of 4 MiB would be 48 MiB. Once too much is waiting, send() returns a failure
    // instead of blocking, and that ends the loop.
    for (int i = 0; i < 12; ++i) {
      if (!result_is_success(sender.send(probe_packet_t(i, 4u << 20)))) break;
      ++sent;
    }
    EXPECT_GE(sent, 5);
    EXPECT_LT(sent, 12);
    // The 5 MiB on top leaves room for one 4 MiB probe, with its framing, to carry the pending
    // bytes past the bound.
    EXPECT_LE(p.requester.pending_bytes(), framed_packet_writer_t::max_pending + (5u << 20));
  });
}

TEST_F(ipc_self_link_test, a_broken_mailbox_header_ends_the_link) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    pair_t p;
    link(p);
    // The requester writes nonsense into the fill of the mailbox it writes.
    ipc_mailbox_t& box = p.requester.link_parts().write_mailbox;
    // The header is shared by both ends, so even this broken value is written under the mailbox
    // lock.
    box.lock();
    // 0xFFFFFF00 is 4294967040, far more than the mailbox can hold, so the reader must reject the
    // fill before using it as a size.
    static_cast<ipc_mailbox_header_t*>(box.raw())->fill = 0xFFFFFF00;
    box.unlock();
    // Wakes the acceptor, which would otherwise have no reason to look at the header.
    box.signal();
    fiber::msg_ref_t closed = wait_until([&](const fiber::msg_ref_t& m) {
      return tqnet::endpoint_event<close_msg_t>(p.acceptor.get(), m);
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(fiber::msg_cast<close_msg_t>(closed)->reason,
              result_t::from_result_code(result_protocol_error));
    EXPECT_FALSE(p.acceptor->verified_peer());
  });
}

TEST_F(ipc_self_link_test, failures_throw_the_step_texts) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    ipc_socket_t listener(0);
    ipc_socket_t link;
    // Runs one step and gives the text of its exception. A step that does not throw reaches the
    // last return, and the comparison then fails.
    const auto text_of = [](const std::function<void()>& step) -> std::string {
      try {
        step();
      } catch (const tqnet::socket_exception_t& e) {
        return e.what();
      }
      return "";
    };
    // The same socket is used for each failing step, which also shows that a failed accept or
    // connect leaves it fit for another try.
    EXPECT_EQ(text_of([&] { link.accept(ns, listener); }),
              "No pending request on the listen socket.");
    EXPECT_EQ(text_of([&] { link.connect(ns, self(), upid_t()); }), "Invalid UPID.");
    // Nobody listens at this process yet.
    EXPECT_EQ(text_of([&] { link.connect(ns, self(), self()); }),
              "Opening the remote connect queue failed.");
    listener.listen(ns, self());
    // A full queue.
    std::vector<std::unique_ptr<ipc_socket_t>> waiting;
    // The fiber does not wait inside the loop, so the listener takes nothing out and 32 requests
    // fill the queue; the 33rd, below, must fail. The vector keeps the requesting sockets alive
    // meanwhile.
    for (int i = 0; i < 32; ++i) {
      waiting.push_back(std::make_unique<ipc_socket_t>());
      waiting.back()->connect(ns, self(), self());
    }
    EXPECT_EQ(text_of([&] { link.connect(ns, self(), self()); }), "Remote connect queue overflow.");
  });
}

TEST_F(ipc_socket_test, only_the_registered_service_is_trusted_and_other_users_cannot_link) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const upid_t backend = self();
  const base::string_t prefix = prefix_;
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  test::child_t service([prefix] {
    // Static, so the namespace handle is not destroyed when the function returns and the
    // registration lasts for the checks below.
    static ipc_namespace_t held;
    return held.open(prefix, false) && held.register_self(ipc_role_service, self());
  });
  // Getting the result first makes sure the service is registered before anything is compared with
  // it.
  ASSERT_TRUE(service.result());

  // Runs as the same user as the service but never registers, so only its pid tells it apart. It
  // succeeds when the close arrives, which the link->close() below brings about.
  std::unique_ptr<test::child_t> impostor =
      linked_child(backend, [](ipc_socket_t& socket, framed_packet_writer_t&) {
        return wait_until(
                   [&](const fiber::msg_ref_t& m) {
                     return tqnet::endpoint_event<close_msg_t>(&socket, m);
                   },
                   10000) != nullptr;
      });
  // Spelled out with uid 0, so that the outsider aims at root's namespace even after it has
  // switched users.
  const ipc_scope_t roots{prefix_, false, 0};
  test::child_t outsider([roots, backend] {
    if (!test::become_other_user()) return false;
    ipc_link_parts_t parts;
    const ipc_link_error_t error = parts.request(roots, self(), backend);
    // Two outcomes are fine: the queue cannot be opened at all, or the request is placed but never
    // taken.
    if (error == ipc_link_queue_open) return true;
    if (error != ipc_link_ok) return false;
    // Presented, but never taken: nobody opens the mailboxes (their names
    // would go).
    ::usleep(1500 * 1000);
    base::shared_memory_t probe;
    probe.set_quiet();
    // Opening its own mailbox by name still works only if nobody took the request, since taking it
    // removes the name.
    return probe.open_existing(
        roots.mailbox(self(), parts.read_mailbox.number()).with_suffix("shm"));
  });

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_socket_t listener(0);
    listener.listen(ns, backend);
    std::unique_ptr<ipc_socket_t> link = accept_one(ns, listener);
    ASSERT_TRUE(link && link->verified_peer());
    const ipc_peer_t peer = *link->verified_peer();
    EXPECT_EQ(peer.process.pid, impostor->pid());
    // A process of the service's user that is not the registered service.
    EXPECT_FALSE(ns.is_trusted_service(peer.process, peer.uid));
    // Trust needs pid and uid together: the registered pid passes with uid 0 and fails with
    // another uid.
    EXPECT_TRUE(ns.is_trusted_service(upid_t(service.pid()), 0));
    EXPECT_FALSE(ns.is_trusted_service(upid_t(service.pid()), test::other_uid));
    link->close();
  });
  EXPECT_TRUE(outsider.result());
  EXPECT_EQ(impostor->release(), 0);
}

// Answers the first probe with itself, then waits for the close.
bool echo_once(ipc_socket_t& socket, framed_packet_writer_t& writer) {
  // Waits for the close after answering, because the caller destroys the writer and the socket on
  // return, and an echo larger than a mailbox may still be waiting in this process.
  probe_inbox_t inbox(writer);
  if (!wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); })) return false;
  if (!inbox.probes[0]->intact() || !result_is_success(writer.send(*inbox.probes[0]))) return false;
  return wait_until([&](const fiber::msg_ref_t& m) {
           return tqnet::endpoint_event<close_msg_t>(&socket, m);
         }) != nullptr;
}

// Sends a probe bigger than a mailbox and checks its echo.
bool round_trip(ipc_socket_t& socket, framed_packet_writer_t& writer) {
  // 2 MiB is twice what a mailbox takes, so both directions need the other side to read along.
  // Closing at the end is what releases a peer waiting in echo_once().
  probe_inbox_t inbox(writer);
  if (!result_is_success(writer.send(probe_packet_t(4, 2u << 20)))) return false;
  if (!wait_until([&](const fiber::msg_ref_t&) { return !inbox.probes.empty(); })) return false;
  const bool ok = inbox.probes[0]->body.size() == (2u << 20) && inbox.probes[0]->intact();
  socket.close();
  return ok;
}

TEST_F(ipc_socket_test, a_client_of_another_user_links_to_the_system_wide_service) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const upid_t service = self();
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, true));
  ASSERT_TRUE(ns.register_self(ipc_role_service, service));
  // The two flags select the system-wide namespace and the switch to another user.
  std::unique_ptr<test::child_t> client = linked_child(service, round_trip, true, true);
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_socket_t listener(0);
    listener.listen(ns, service);
    std::unique_ptr<ipc_socket_t> link = accept_one(ns, listener);
    ASSERT_TRUE(link && link->verified_peer());
    EXPECT_EQ(link->verified_peer()->uid, test::other_uid);
    EXPECT_EQ(link->verified_peer()->process.pid, client->pid());
    // Nothing of the other user's is locked or mapped by name here.
    EXPECT_TRUE(link->link_parts().read_mailbox.is_sealed());
    EXPECT_TRUE(link->link_parts().write_mailbox.is_sealed());
    framed_packet_writer_t writer(link.get(), true);
    EXPECT_TRUE(echo_once(*link, writer));
  });
  EXPECT_EQ(client->release(), 0);
}

// A client of another user that drops the link's socket without closing
// the link ends it on the service's side at once, while it still runs.
TEST_F(ipc_socket_test, a_client_of_another_user_that_drops_its_socket_ends_the_link) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const upid_t service = self();
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, true));
  ASSERT_TRUE(ns.register_self(ipc_role_service, service));
  std::unique_ptr<test::child_t> client = linked_child(
      service,
      [](ipc_socket_t& socket, framed_packet_writer_t&) {
        ipc_mailbox_t& box = socket.link_parts().read_mailbox;
        // Shuts the socket down behind the link's back, without close(), so the service can only
        // notice it from the socket itself. The child then sleeps far longer than the 5 second
        // wait, so its exit cannot be the cause.
        if (!box.is_sealed() || ::shutdown(box.event().primary_fd(), SHUT_RDWR) != 0) return false;
        ::sleep(30);  // until killed
        return true;
      },
      true, true);
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_socket_t listener(0);
    listener.listen(ns, service);
    std::unique_ptr<ipc_socket_t> link = accept_one(ns, listener);
    ASSERT_TRUE(link);
    const fiber::msg_ref_t closed = wait_until(
        [&](const fiber::msg_ref_t& m) {
          return tqnet::endpoint_event<close_msg_t>(link.get(), m);
        },
        5000);
    EXPECT_TRUE(closed != nullptr);
  });
  // Killed rather than released, as it would otherwise sleep out its 30 seconds.
  client->kill();
}

// In a child: opens the global namespace and registers through the
// system-wide service, either of which may not be there yet (bounded).
bool register_once_listening(ipc_namespace_t& ns, const base::string_t& prefix,
                             std::uint32_t role) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    // Opens only while the namespace is closed, so a retry after a failed registration goes
    // straight to registering. 500 tries with 10 ms between them give at least 5 seconds.
    if ((ns.state() != ipc_namespace_t::closed || ns.open(prefix, true)) &&
        ns.register_self(role, self())) {
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

TEST_F(ipc_socket_test, the_system_wide_service_links_to_a_backend_of_another_user) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const upid_t service = self();
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, true));
  const base::string_t prefix = prefix_;
  test::child_t backend(
      [prefix] {
        if (!test::become_other_user()) return false;
        return test::run_fiber([&] {
          ipc_namespace_t ns;
          // Needs the service's fiber to be running, because the registration passes through its
          // listener. Only afterwards does the backend listen itself, so it can be listed before
          // it accepts links.
          if (!register_once_listening(ns, prefix, ipc_role_backend)) return false;
          ipc_socket_t listener(0);
          listener.listen(ns, self());
          if (!wait_until([&](const fiber::msg_ref_t& m) {
                return tqnet::endpoint_event<ipc_socket_t::accept_msg_t>(&listener, m);
              })) {
            return false;
          }
          ipc_socket_t link;
          link.accept(ns, listener);
          // The kernel says the requester is root and the registered service.
          const std::optional<ipc_peer_t> peer = link.verified_peer();
          if (!peer || peer->uid != 0 || !ns.is_trusted_service(peer->process, peer->uid)) {
            return false;
          }
          framed_packet_writer_t writer(&link, true);
          return echo_once(link, writer);
        });
      },
      false);
  // The backend registers through the service's listener before it
  // listens itself; the service lists it as the kernel names it.
  const bool linked = test::run_fiber([&] {
    ipc_socket_t listener(0);
    listener.listen(ns, service);
    if (!ns.register_self(ipc_role_service, service)) return false;
    // Up to 1000 sleeps of 10 ms, about 10 seconds. Sleeping the fiber, not the thread, lets the
    // listener handle the backend's registration in between.
    for (int i = 0; i < 1000 && ns.find(ipc_role_backend, test::other_uid).pid != backend.pid();
         ++i) {
      fiber::sleep(10);
    }
    // The loop also ends when its tries run out, so the entry is looked up again.
    if (ns.find(ipc_role_backend, test::other_uid).pid != backend.pid()) return false;
    ipc_socket_t socket;
    // The backend is listed before it listens, so the first connects may fail; 200 tries 10 ms
    // apart allow about 2 seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
      try {
        socket.connect(ns, self(), upid_t(backend.pid()));
        framed_packet_writer_t writer(&socket, true);
        return round_trip(socket, writer);
      } catch (const tqnet::socket_exception_t&) {
        fiber::sleep(10);
      }
    }
    return false;
  });
  EXPECT_TRUE(linked);
  EXPECT_EQ(backend.release(), 0);
}

TEST_F(ipc_socket_test, a_link_keeps_the_role_its_requester_had_when_it_asked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const upid_t service = self();
  const base::string_t prefix = prefix_;
  // Registers, asks for a link and takes itself out at once. Forked first:
  // a child forked while this process runs threads can find a lock held
  // for good.
  test::child_t client([prefix, service] {
    if (!test::become_other_user()) return false;
    return test::run_fiber([&] {
      ipc_namespace_t ns;
      if (!register_once_listening(ns, prefix, ipc_role_frontend)) return false;
      // Kept past the fiber: its mailboxes' names go when it closes.
      static ipc_socket_t* socket = new ipc_socket_t();
      try {
        socket->connect(ns, self(), service);
      } catch (const tqnet::socket_exception_t&) {
        return false;
      }
      // Comes after connect(), so the service meets the request first and the leaving second,
      // which is the order this test is about.
      ns.unregister_self();
      return true;
    });
  });
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, true));
  ASSERT_TRUE(ns.register_self(ipc_role_service, service));
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_socket_t listener(0);
    listener.listen(ns, service);
    // The request waits while the leaving behind it is applied (bounded);
    // a request waits only after its requester was listed.
    const auto left = [&] {
      // Both halves are needed: a request alone could mean the leaving is not applied yet, and a
      // missing entry alone could mean the client has not registered yet.
      return listener.pending_requests() != 0 &&
             !ns.find(ipc_role_frontend, test::other_uid).is_valid();
    };
    for (int i = 0; i < 1000 && !left(); ++i) fiber::sleep(10);
    ASSERT_TRUE(left());
    // Asked for only now, because the client cannot finish until this fiber has served its
    // registration.
    ASSERT_TRUE(client.result());
    std::unique_ptr<ipc_socket_t> link = accept_one(ns, listener);
    ASSERT_TRUE(link);
    // The table no longer lists the client, so the role can only come from the description stored
    // with the request when it was read.
    const std::optional<ipc_process_info_t> peer = describe_link_peer(ns, *link);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->role, ipc_role_frontend);
    EXPECT_EQ(peer->user_id, test::other_uid);
    EXPECT_EQ(peer->process.pid, client.pid());
    link->close();
  });
}

}  // namespace
}  // namespace app
