/*
 * Checks the life of the service handle: it starts once, ends by an event or its destructor, takes
 * only handshakes and cleans up after a refused publication. Each body runs on a fiber, because
 * starting, joining and waiting all need a scheduler. Stopping is asynchronous: a signalled event
 * reaches the service's loop later, so the tests wait until service() is empty, which the service
 * fiber brings about only after run has returned.
 */
#include "rpc/net/service/service_handle.h"

#include <gtest/gtest.h>

#include "net/packet_msg.h"
#include "rpc/net/service/service_fiber_test_util.h"

namespace quiver_impl::test {
namespace {

using namespace std::chrono_literals;

class service_handle_test : public service_test_t {};

// An endpoint that carries nothing: write reports every byte as taken and read brings none. It
// exists so that a send buffer can be built, whose identity hand_over compares with the message's.
class null_endpoint_t final : public tqnet::packet_endpoint_t {
 public:
  null_endpoint_t() : packet_endpoint_t(tqnet::framing_none) {}
  void request_send_notification() override {}
  std::uint32_t write(const void*, std::uint32_t length) override { return length; }
  std::uint32_t read(void*, std::uint32_t) override { return 0; }
};

// Three starts are made: the first spawns the fiber, the second meets it running and the third
// finds it ended; neither later call may change anything.
TEST_F(service_handle_test, starts_once_and_the_kill_event_stops_it) {
  fake_net_t net;
  machine_t a(net, 5, tqnet_service_object_id);
  bool same_fiber = false, ran = false, found = false, stopped = false, withdrawn = false;
  bool started_again = false;
  const auto body = [&] {
    a.handle.start(nullptr, nullptr, nullptr);
    const fiber::fiber_ref_t first = a.handle.service_fiber();
    a.handle.start(nullptr, nullptr, nullptr);
    same_fiber = first && a.handle.service_fiber() == first;
    ran = wait_until([&] { return is_running(a.handle); });
    {
      quiver::runtime_scope_t scope(0);
      found = static_cast<bool>(find_service(tqnet_service_object_id));
    }
    // The kill event stops the service whether or not clients are registered, unlike the quit
    // event tested further down.
    signal_event(kill_event_name);
    stopped = wait_until([&] { return !a.handle.service(); });
    {
      quiver::runtime_scope_t scope(0);
      // run withdraws the service before it returns, so once service() is empty the lookup must
      // fail too.
      withdrawn = !find_service(tqnet_service_object_id);
    }
    a.handle.start(nullptr, nullptr, nullptr);
    started_again = a.handle.service_fiber() != first || a.handle.service();
  };
  run_fibers(body);
  EXPECT_TRUE(same_fiber);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(found);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(withdrawn);
  EXPECT_FALSE(started_again);
}

TEST_F(service_handle_test, destroying_a_running_handle_ends_and_joins_its_service_fiber) {
  fake_net_t net;
  bool ran = false;
  std::uint32_t state_after = 0;
  const auto body = [&] {
    // Held by pointer so that the handle can be destroyed inside the fiber, where its destructor
    // is able to join.
    auto machine = std::make_unique<machine_t>(net, 5, tqnet_service_object_id);
    machine->handle.start(nullptr, nullptr, nullptr);
    // Keeps the fiber object readable after the handle that owned it is gone.
    const fiber::fiber_ref_t service_fiber = machine->handle.service_fiber();
    ran = wait_until([&] { return is_running(machine->handle); });
    // The service fiber would otherwise go on using the freed handle.
    machine.reset();
    state_after = service_fiber->state();
  };
  run_fibers(body);
  EXPECT_TRUE(ran);
  EXPECT_EQ(state_after, fiber::fiber_t::state_finished);
}

TEST_F(service_handle_test, the_quit_event_waits_for_the_last_client) {
  fake_net_t net;
  // Two machines are needed, as a handle whose service has stopped cannot be started again.
  machine_t lone(net, 3, guid_t{3, 3});
  machine_t used(net, 5, guid_t{5, 5});
  bool lone_stopped = false, still_serving = false, stopped_after_logout = false;
  const auto body = [&] {
    // Nobody registered: the quit event stops the service at once.
    lone.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(lone.handle); }));
    signal_event(quit_event_name);
    lone_stopped = wait_until([&] { return !lone.handle.service(); });

    // Started only after the lone service has ended, so the first signal was spent on that one
    // alone.
    used.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(used.handle); }));
    {
      quiver::runtime_scope_t scope(0);
      const tqnet_service_ref_t service = find_service(guid_t{5, 5});
      ASSERT_TRUE(service);
      // Declared after the runtime scope, so these references are released before the runtime
      // closes.
      const base::auto_acquire_t<service_listener_t> heard(new service_listener_t());
      const base::auto_acquire_t<listener_t> listener(new listener_t());
      // Registering returns the service's own client id, and from here the service has a client
      // that holds off the quit event.
      EXPECT_EQ(service->register_client(own_address(), heard, listener), 5u);
      signal_event(quit_event_name);
      // That nothing happens cannot be waited for, so the service gets 30 ms in which a wrong stop
      // would show.
      fiber::sleep(30);
      // Still serving its client.
      still_serving = is_running(used.handle) && !service->get_object(guid_t{1, 1});
    }
    // The client's apartment went: the service stops now.
    stopped_after_logout = wait_until([&] { return !used.handle.service(); });
  };
  run_fibers(body);
  EXPECT_TRUE(lone_stopped);
  EXPECT_TRUE(still_serving);
  EXPECT_TRUE(stopped_after_logout);
}

// Goes through the reasons not to serve a connection and tells apart the two answers: false leaves
// it with the caller, true takes it even when it is dropped.
TEST_F(service_handle_test, hand_over_takes_only_handshakes_and_serves_nothing_when_stopped) {
  fake_net_t net;
  machine_t a(net, 5, tqnet_service_object_id);
  std::vector<bool> outcomes;
  // Starts at 1 so that the expected 0 must have been read from the handle.
  std::size_t serving_while_refused = 1;
  const auto body = [&] {
    null_endpoint_t endpoint;
    const tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(&endpoint, true));
    null_endpoint_t other_endpoint;
    const tqnet::send_buffer_ref_t other(new tqnet::send_buffer_t(&other_endpoint, true));
    auto handshake = [](tqnet::send_buffer_t* from, std::uint8_t type) {
      // Makes a handshake from client 7 that belongs to the given send buffer, so the same packet
      // can be offered with the right buffer or with a wrong one.
      tqnet::packet_ref_t packet(new tqnet_handshake_packet_t(7, type));
      return tqnet::make_packet_msg<tqnet_handshake_packet_t>(from, packet, 0, 3);
    };
    const fiber::msg_ref_t hello = handshake(buffer.get(), handshake_hello);
    // Not a handshake from this buffer: the service core keeps the connection.
    outcomes.push_back(
        a.handle.hand_over(fiber::msg_ref_t(new fiber::test::tag_msg_t("x")), {}, buffer));
    // A proper hello, but made from another buffer than the one handed over, so it is not this
    // connection's first packet.
    outcomes.push_back(a.handle.hand_over(handshake(other.get(), handshake_hello), {}, buffer));
    // A handshake while no service runs: taken, and dropped.
    outcomes.push_back(a.handle.hand_over(hello, {}, buffer));
    a.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle); }));
    // A first packet that is not a hello is refused without serving.
    outcomes.push_back(a.handle.hand_over(handshake(buffer.get(), handshake_accepted), {}, buffer));
    // So is a hello that no socket vouches for.
    outcomes.push_back(a.handle.hand_over(hello, {}, buffer));
    serving_while_refused = a.handle.serving_count();
    signal_event(kill_event_name);
    ASSERT_TRUE(wait_until([&] { return !a.handle.service(); }));
    outcomes.push_back(a.handle.hand_over(hello, {}, buffer));
  };
  run_fibers(body);
  // In order: a foreign message, a hello from the other buffer, no service yet, a first packet
  // that is no hello, a hello without a socket, and the service stopped.
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false, true, true, true, true}));
  EXPECT_EQ(serving_while_refused, 0u);
  EXPECT_EQ(a.handle.serving_count(), 0u);
  // The link maker was never asked for a handed-over connection, so the answers of true did not
  // come from serving.
  EXPECT_EQ(a.links.handed_over_count, 0);
}

// Both machines use the same object id, so whatever a leaves in a storage would stand in b's way.
TEST_F(service_handle_test, a_refused_publication_keeps_the_service_from_running) {
  fake_net_t net;
  machine_t a(net, 5, tqnet_service_object_id);
  machine_t b(net, 5, tqnet_service_object_id);
  bool ended = false, never_ran = true, second_runs = false;
  const auto body = [&] {
    {
      quiver::runtime_scope_t scope(0);
      const base::auto_acquire_t<listener_t> squatter(new listener_t());
      const auto storage = current_inproc_storage();
      // Occupies the in-process slot. The inter-process storage is filled first and accepts, so a
      // fails halfway and has something to take back.
      ASSERT_TRUE(storage->set_object(tqnet_service_object_id,
                                      i_tqnet_connection_listener_t::interface_id, squatter.get()));
      a.handle.start(nullptr, nullptr, nullptr);
      ended = wait_until([&] {
        // Sampled at each poll and never set back to true, so a service seen running even briefly
        // fails the test.
        never_ran = never_ran && !is_running(a.handle);
        return a.handle.service_fiber()->state() == fiber::fiber_t::state_finished;
      });
      // Frees the slot, so that b depends only on a having withdrawn its inter-process entry.
      storage->unset_object(tqnet_service_object_id);
    }
    // The refused service left nothing behind in either storage.
    b.handle.start(nullptr, nullptr, nullptr);
    second_runs = wait_until([&] { return is_running(b.handle); });
    signal_event(kill_event_name);
    // Lets b's service end inside the body, while the scheduler still runs its fiber.
    wait_until([&] { return !b.handle.service(); });
  };
  run_fibers(body);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(never_ran);
  EXPECT_FALSE(a.handle.service());
  EXPECT_TRUE(second_runs);
}

}  // namespace
}  // namespace quiver_impl::test
