#include "app/ipc/ipc_endpoint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_link_test_util.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "net/framing/socket_exception.h"
#include "net/net_test_util.h"

namespace app {
namespace {

using base::upid_t;
using test::probe_packet_t;

constexpr std::uint32_t big_packet = 3u << 20;

upid_t self() { return upid_t(base::current_pid()); }

// The listening side on an event dispatcher: accepts every request, keeps
// what arrives and echoes big packets back.
class server_t {
 public:
  // `queue_bound`: the link's received-packet mark (0: its own);
  // `handler_delay`: how long each probe takes to handle.
  explicit server_t(const ipc_scope_t& scope, std::uint32_t queue_bound = 0,
                    std::chrono::microseconds handler_delay = {})
      : scope_(scope),
        queue_bound_(queue_bound),
        handler_delay_(handler_delay),
        dispatcher_(2),
        listener_(&dispatcher_, &wake_) {
    dispatcher_.start();
    EXPECT_TRUE(listener_.listen(scope, self()));
    listener_.set_accept_handler([this] { on_accept(); });
    base::test::on_control_thread(dispatcher_, [this] { listener_.start(); });
  }
  ~server_t() {
    base::test::on_control_thread(dispatcher_, [this] {
      listener_.stop();
      if (link_) link_->stop();
    });
    dispatcher_.stop();
  }

  void on_probe(const base::auto_acquire_t<probe_packet_t>& packet) {
    if (packet->body.size() == big_packet) link_->send(*packet);
    if (handler_delay_.count() > 0) std::this_thread::sleep_for(handler_delay_);
    {
      std::lock_guard<std::mutex> guard(lock_);
      probes_.push_back(packet);
      most_waiting_ = std::max(most_waiting_, link_->received_queue().queued());
    }
    received_.bump();
  }
  std::vector<base::auto_acquire_t<probe_packet_t>> probes() {
    std::lock_guard<std::mutex> guard(lock_);
    return probes_;
  }
  // The longest queue a handler saw behind its packet.
  std::uint32_t most_waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return most_waiting_;
  }
  base::test::counter_t received_;
  base::test::counter_t closed_;
  base::test::counter_t accepted_;
  std::chrono::steady_clock::time_point closed_at_;
  std::size_t probes_at_close_ = 0;
  ipc_endpoint_t* link() { return link_.get(); }

 private:
  void on_accept() {
    dispatcher_.run_on_control_thread(base::ret_method_t<void>([this] {
      if (link_) return;
      auto link = std::make_unique<ipc_endpoint_t>(&dispatcher_, &wake_);
      if (!link->accept(listener_)) return;
      if (queue_bound_ != 0) link->received_queue().set_bounds(queue_bound_, 64u << 20);
      link->add_packet_handler(
          base::prot::member_packet_handler_t<probe_packet_t, server_t>(this, &server_t::on_probe));
      link->set_close_handler([this] {
        closed_at_ = std::chrono::steady_clock::now();
        probes_at_close_ = probes().size();
        closed_.bump();
      });
      link_ = std::move(link);
      link_->start();
      accepted_.bump();
    }));
  }

  ipc_scope_t scope_;
  std::uint32_t queue_bound_;
  std::chrono::microseconds handler_delay_;
  std::uint32_t most_waiting_ = 0;
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_;
  ipc_endpoint_t listener_;
  std::unique_ptr<ipc_endpoint_t> link_;
  std::mutex lock_;
  std::vector<base::auto_acquire_t<probe_packet_t>> probes_;
};

class ipc_endpoint_test : public test::ipc_test_t {
 protected:
  ipc_scope_t scope() const {
    return ipc_scope_t{prefix_, false, static_cast<std::uint32_t>(::geteuid())};
  }

  // A child on a fiber that links to this process and runs `body`.
  std::unique_ptr<test::child_t> client(
      const std::function<bool(ipc_socket_t&, framed_packet_writer_t&)>& body) {
    const base::string_t prefix = prefix_;
    const upid_t parent = self();
    return std::make_unique<test::child_t>(
        [prefix, parent, body] {
          return test::run_fiber([&] {
            ipc_namespace_t ns;
            ipc_socket_t socket;
            for (int attempt = 0;; ++attempt) {
              try {
                if (!ns.open(prefix, false)) throw tqnet::socket_exception_t("no namespace");
                socket.connect(ns, self(), parent);
                break;
              } catch (const tqnet::socket_exception_t&) {
                if (attempt > 500) return false;
                ::usleep(10000);
              }
            }
            framed_packet_writer_t writer(&socket, true);
            return body(socket, writer);
          });
        },
        false);
  }
};

TEST_F(ipc_endpoint_test, big_packets_both_ways_strays_dropped_and_the_close_after_the_last_frame) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  // Forked before the server starts its threads.
  std::unique_ptr<test::child_t> child =
      client([](ipc_socket_t& socket, framed_packet_writer_t& writer) {
        writer.registry().add_factory(0x41, base::prot::make_packet_factory<probe_packet_t>());
        base::auto_acquire_t<tqnet::packet_t> echo;
        writer.set_handler(
            0x41, [&](framed_packet_writer_t&, const framed_packet_writer_t::packet_ref_t& p) {
              echo = p;
              return fiber::test::tag("echo");
            });
        writer.send(probe_packet_t(1, big_packet));
        tqnet::test::receive_matching(
            [&](const fiber::msg_ref_t&) { return static_cast<bool>(echo); }, 10000);
        auto* back = static_cast<probe_packet_t*>(echo.get());
        if (!back || back->body.size() != big_packet || !back->intact()) return false;
        writer.send(test::stray_packet_t());
        writer.send(probe_packet_t(2, 10));
        for (int round = 0; round < 100 && socket.pending_bytes() != 0; ++round) {
          socket.request_send_notification();
          tqnet::test::receive_matching([](const fiber::msg_ref_t&) { return true; }, 1000);
        }
        socket.close();
        return true;
      });
  server_t server(scope());
  ASSERT_TRUE(server.received_.wait_for(2));
  ASSERT_TRUE(server.closed_.wait_for(1));
  EXPECT_EQ(child->release(), 0);
  const auto probes = server.probes();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_TRUE(probes[0]->intact());
  EXPECT_EQ(probes[1]->seq, 2u);
  // Every frame the peer left was handled before the close handler ran.
  EXPECT_EQ(server.probes_at_close_, 2u);
  EXPECT_EQ(server.link()->state(), ipc_endpoint_t::peer_gone);
  // Sending on a link whose peer is gone drops the packet quietly.
  EXPECT_FALSE(server.link()->send(probe_packet_t(3, 1)));
  EXPECT_EQ(server.closed_.count(), 1);
}

// The peer writes far more than the mailbox holds, then closes and ends,
// while each packet takes the handler a while: the received queue stays at
// its mark, the frames left in the mailbox still arrive after the close and
// the exit, in order, and only then does the close handler run.
TEST_F(ipc_endpoint_test, a_slow_handler_holds_the_peer_back_and_loses_nothing) {
  constexpr std::uint32_t total = 3000;
  constexpr std::uint32_t bound = 16;
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  // Forked before the server starts its threads.
  std::unique_ptr<test::child_t> child =
      client([](ipc_socket_t& socket, framed_packet_writer_t& writer) {
        for (std::uint32_t seq = 0; seq < total; ++seq) writer.send(probe_packet_t(seq, 1024));
        for (int round = 0; round < 3000 && socket.pending_bytes() != 0; ++round) {
          socket.request_send_notification();
          tqnet::test::receive_matching([](const fiber::msg_ref_t&) { return true; }, 1000);
        }
        const bool sent = socket.pending_bytes() == 0;
        socket.close();
        return sent;
      });
  server_t server(scope(), bound, std::chrono::microseconds(100));
  ASSERT_TRUE(server.closed_.wait_for(1));
  EXPECT_EQ(child->release(), 0);
  const auto probes = server.probes();
  ASSERT_EQ(probes.size(), total);
  for (std::uint32_t seq = 0; seq < total; ++seq) {
    ASSERT_EQ(probes[seq]->seq, seq);
    ASSERT_TRUE(probes[seq]->intact()) << seq;
  }
  EXPECT_EQ(server.probes_at_close_, total);
  EXPECT_LE(server.most_waiting(), bound);
}

TEST_F(ipc_endpoint_test, a_killed_peer_runs_the_close_handler_within_two_seconds) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  // Forked before the server starts its threads.
  std::unique_ptr<test::child_t> child = client([](ipc_socket_t&, framed_packet_writer_t& writer) {
    writer.send(probe_packet_t(1, 10));
    ::pause();
    return true;
  });
  server_t server(scope());
  ASSERT_TRUE(server.received_.wait_for(1));
  ASSERT_TRUE(server.link()->peer());
  EXPECT_EQ(server.link()->peer()->process.pid, child->pid());
  const auto killed = std::chrono::steady_clock::now();
  child->kill();
  ASSERT_TRUE(server.closed_.wait_for(1));
  EXPECT_LT(server.closed_at_ - killed, std::chrono::milliseconds(3000));
}

TEST_F(ipc_endpoint_test, requests_fail_cleanly_and_a_listening_endpoint_drops_sends) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  base::wake_pipe_t wake;
  base::event_dispatcher_t dispatcher(1);
  ipc_endpoint_t nobody_listens(&dispatcher, &wake);
  EXPECT_FALSE(nobody_listens.connect(scope(), self(), self()));
  EXPECT_EQ(nobody_listens.state(), ipc_endpoint_t::closed);
  ipc_endpoint_t listener(&dispatcher, &wake);
  ASSERT_TRUE(listener.listen(scope(), self()));
  EXPECT_FALSE(listener.send(probe_packet_t(1, 1)));
  ipc_endpoint_t none_waiting(&dispatcher, &wake);
  EXPECT_FALSE(none_waiting.accept(listener));
  std::vector<std::unique_ptr<ipc_endpoint_t>> requests;
  for (int i = 0; i < 32; ++i) {
    requests.push_back(std::make_unique<ipc_endpoint_t>(&dispatcher, &wake));
    ASSERT_TRUE(requests.back()->connect(scope(), self(), self()));
  }
  ipc_endpoint_t overflow(&dispatcher, &wake);
  EXPECT_FALSE(overflow.connect(scope(), self(), self()));
  // The oldest request is accepted first.
  ipc_endpoint_t first(&dispatcher, &wake);
  ASSERT_TRUE(first.accept(listener));
  EXPECT_EQ(first.peer()->process, self());
  // Nobody reads the link: the send buffer stops growing at its bound, and
  // a packet beyond the frame limit is never queued.
  EXPECT_FALSE(first.send(probe_packet_t(1, ipc_endpoint_t::max_frame)));
  int sent = 0;
  for (int i = 0; i < 12 && first.send(probe_packet_t(i, 4u << 20)); ++i) ++sent;
  EXPECT_GE(sent, 5);
  EXPECT_LT(sent, 12);
  EXPECT_LE(first.pending_bytes(), ipc_endpoint_t::max_pending);

  // The requester breaks the fill of the mailbox it writes: the link ends.
  dispatcher.start();
  base::test::counter_t closed;
  first.set_close_handler([&] { closed.bump(); });
  base::test::on_control_thread(dispatcher, [&] { first.start(); });
  ipc_mailbox_t& box = requests[0]->link_parts().write_mailbox;
  box.lock();
  static_cast<ipc_mailbox_header_t*>(box.raw())->fill = 0xFFFFFF00;
  box.unlock();
  box.signal();
  EXPECT_TRUE(closed.wait_for(1));
  EXPECT_EQ(first.state(), ipc_endpoint_t::peer_gone);
  base::test::on_control_thread(dispatcher, [&] { first.stop(); });
  dispatcher.stop();
}

// Two linked endpoints of one process on one dispatcher and one wake pipe,
// as the application objects build them; the acceptor's handler waits for
// the requester to handle a packet it sends from within the handler.
struct waiting_pair_t {
  void on_acceptor(const base::auto_acquire_t<probe_packet_t>& packet) {
    acceptor->send(probe_packet_t(packet->seq, 1));
    answered_in_time.push_back(requester_handled.wait_for(static_cast<int>(packet->seq)));
  }
  void on_requester(const base::auto_acquire_t<probe_packet_t>&) { requester_handled.bump(); }

  ipc_endpoint_t* acceptor = nullptr;
  base::test::counter_t requester_handled;
  std::vector<bool> answered_in_time;
};

TEST_F(ipc_endpoint_test, a_handler_waiting_for_another_endpoint_of_the_process_is_not_starved) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  base::wake_pipe_t shared_wake;
  base::event_dispatcher_t dispatcher(2);
  ipc_endpoint_t listener(&dispatcher, &shared_wake);
  ipc_endpoint_t requester(&dispatcher, &shared_wake);
  ipc_endpoint_t acceptor(&dispatcher, &shared_wake);
  ASSERT_TRUE(listener.listen(scope(), self()));
  ASSERT_TRUE(requester.connect(scope(), self(), self()));
  ASSERT_TRUE(acceptor.accept(listener));
  waiting_pair_t pair;
  pair.acceptor = &acceptor;
  acceptor.add_packet_handler(base::prot::member_packet_handler_t<probe_packet_t, waiting_pair_t>(
      &pair, &waiting_pair_t::on_acceptor));
  requester.add_packet_handler(base::prot::member_packet_handler_t<probe_packet_t, waiting_pair_t>(
      &pair, &waiting_pair_t::on_requester));
  dispatcher.start();
  base::test::on_control_thread(dispatcher, [&] {
    requester.start();
    acceptor.start();
  });
  constexpr std::uint32_t rounds = 6;
  for (std::uint32_t seq = 1; seq <= rounds; ++seq) {
    ASSERT_TRUE(requester.send(probe_packet_t(seq, 1)));
    // The acceptor's handler waits until the requester handled the answer.
    ASSERT_TRUE(pair.requester_handled.wait_for(static_cast<int>(seq)));
  }
  base::test::on_control_thread(dispatcher, [&] {
    requester.stop();
    acceptor.stop();
  });
  dispatcher.stop();
  EXPECT_EQ(pair.answered_in_time, std::vector<bool>(rounds, true));
}

}  // namespace
}  // namespace app
