/*
 * Drives tcp_tunnel_t through permissions, rules and peer packets, with fakes in place of the
 * link, the script host and the fibers, so no socket is opened. Input goes in through set_rules(),
 * on_permission() and handle(). What the tunnel does in return is read from the packets pushed on
 * the fake link, the letters in the fibers' log and the recorded script runs. Tests with two sides
 * carry the pushed packets across by hand, which lets them choose when and in which order each
 * side hears the other.
 */
#include "netservices/tunnel/tcp_tunnel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/packet_msg.h"
#include "protocol/peer/tunnel_packets.h"
#include "relay/vconn/send_buffer.h"

namespace app {
namespace {

// Keeps each pushed packet with its queue number, so a test can check it or hand it to another
// side.
struct fake_link_t : i_tunnel_link_t {
  const void* source() const override { return &source_tag; }
  const void* buffer() const override { return &buffer_tag; }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    pushed.push_back({packet, queue});
  }
  // The kinds of the requests and acknowledges sent, in order.
  std::string requests() const {
    std::string kinds;
    for (const auto& [packet, queue] : pushed) {
      if (auto request = tqnet::packet_from_ref<tunnel_config_packet_t>(packet)) {
        // Requests and acknowledges have to travel on queue 3; any other queue fails here,
        // whichever test is asking.
        EXPECT_EQ(queue, 3u);
        kinds += request->kind == 0 ? 'r' : 'a';
      }
    }
    return kinds;
  }
  // Just the addresses of these two matter. They tell the tunnel whose packet or buffer message it
  // has been given, and every fake link has its own pair.
  int source_tag = 0;
  int buffer_tag = 0;
  std::vector<std::pair<tqnet::packet_ref_t, std::uint32_t>> pushed;
};

// Records scripts in place of running them, and fails at once if one is asked to run in the
// service.
struct fake_host_t : i_tunnel_script_host_t {
  void run_script(const base::string_t& script, bool in_service, bool in_terminal) override {
    EXPECT_FALSE(in_service);
    runs.push_back(std::string(script.c_str()) + (in_terminal ? " (terminal)" : ""));
  }
  void stop_script() override { ++stops; }
  std::vector<std::string> runs;
  int stops = 0;
};

// Writes one letter per event, S for a server start, C for a client start and x for a stop, so
// that one string shows the whole order.
struct fake_fibers_t : i_tunnel_fibers_t {
  void start_server(const tcp_tunnel_map_t& map) override {
    log += "S";
    server_map = map;
    server = true;
  }
  void start_client(const tcp_tunnel_map_t& map) override {
    log += "C";
    client_map = map;
    client = true;
  }
  // Follows the real routing: a message goes to whichever fibers are running, and one marked
  // client_only skips the server.
  void post(const fiber::msg_ref_t& msg, bool client_only) override {
    if (client) to_client.push_back(msg);
    if (server && !client_only) to_server.push_back(msg);
  }
  void stop() override {
    // A stop with nothing running leaves no letter, so an x in an expected log stands for fibers
    // that really were up.
    if (server || client) log += "x";
    server = client = false;
  }
  std::string log;
  bool server = false;
  bool client = false;
  tcp_tunnel_map_t server_map;
  tcp_tunnel_map_t client_map;
  std::vector<fiber::msg_ref_t> to_client;
  std::vector<fiber::msg_ref_t> to_server;
};

constexpr std::uint32_t granted = 1 | 2 | 8;
// Differs from granted in the bit of value 2 alone, so a test that switches between them changes
// nothing else.
constexpr std::uint32_t withdrawn = 1 | 8;  // not enabled

// Port 0 leaves that direction out; map_of(8080) has a forward rule and nothing backward, and so
// needs a server fiber but no client.
tcp_tunnel_map_t map_of(std::uint16_t forward_port, std::uint16_t backward_port = 0) {
  tcp_tunnel_map_t map;
  if (forward_port) map.forward.set(forward_port, {"localhost", 80});
  if (backward_port) map.backward.set(backward_port, {"127.0.0.1", 22});
  return map;
}

// The map as the peer holds it: its acknowledge, read here, gives ours.
tcp_tunnel_map_t peer_view(const tcp_tunnel_map_t& map) {
  tcp_tunnel_map_t swapped;
  swapped.forward = map.backward;
  swapped.backward = map.forward;
  return swapped;
}

// A null text gives a script that is switched off, for tests where none may run.
startup_script_config_t script_of(const char* text) {
  startup_script_config_t script;
  script.enabled = text != nullptr;
  if (text) script.script = text;
  return script;
}

struct side_t {
  // incoming is true for the controlled side and false for the controlling one.
  explicit side_t(bool incoming, bool enabled = true)
      : tunnel(enabled, incoming, link, host, fibers, shared) {}
  // Names this side's own link as the packet's source, since the tunnel turns away packets from
  // other links. The result is handle()'s answer: whether the tunnel took the packet, not whether
  // it acted on it.
  template <class P, class... args_t>
  bool deliver(args_t&&... args) {
    return tunnel.handle(tqnet::make_packet_msg<P>(
        &link.source_tag, tqnet::packet_ref_t(new P(std::forward<args_t>(args)...)), 0, 0));
  }
  // Kind 0 is a request and 1 an acknowledge. The map is given as the sender sees it, so an
  // acknowledge that should match our rules is passed through peer_view() first.
  bool peer_says(std::uint8_t kind, const tcp_tunnel_map_t& sender_map) {
    return deliver<tunnel_config_packet_t>(kind, sender_map);
  }
  fake_link_t link;
  fake_host_t host;
  fake_fibers_t fibers;
  tunnel_shared_t shared;
  // Declared last because it is handed the members above: they are built before it and destroyed
  // after it.
  tcp_tunnel_t tunnel;
};

// Steps of the controlling side: R rules, P permission given, W withdrawn,
// A acknowledge, Q request from the peer.
TEST(tcp_tunnel, controlling_side_states) {
  struct case_t {
    const char* steps;
    tcp_tunnel_t::state_t state;
    const char* requests;
    const char* fibers;
  };
  // Rules and permission may come in either order, and one request goes out as soon as both are
  // there. "RPAWPA" in full: the request, the acknowledge that starts the server (S), the
  // withdrawal that stops it (x) and returns to state_rules, a second request with the new
  // permission, and a second start. A repeated acknowledge does not start anything twice, and a
  // request from the peer is not answered on this side.
  const case_t cases[] = {
      {"", tcp_tunnel_t::state_idle, "", ""},
      {"R", tcp_tunnel_t::state_rules, "", ""},
      {"RP", tcp_tunnel_t::state_requested, "r", ""},
      {"PR", tcp_tunnel_t::state_requested, "r", ""},
      {"PW", tcp_tunnel_t::state_idle, "", ""},
      {"PWR", tcp_tunnel_t::state_rules, "", ""},
      {"RPA", tcp_tunnel_t::state_running, "r", "S"},
      {"RPAA", tcp_tunnel_t::state_running, "r", "S"},
      {"RPAQ", tcp_tunnel_t::state_running, "r", "S"},
      {"RPQ", tcp_tunnel_t::state_requested, "r", ""},
      {"RPW", tcp_tunnel_t::state_rules, "r", ""},
      {"RPWA", tcp_tunnel_t::state_rules, "r", ""},  // a late acknowledge is dropped
      {"RPWAP", tcp_tunnel_t::state_requested, "rr", ""},
      {"RPAW", tcp_tunnel_t::state_rules, "r", "Sx"},
      {"RPAWP", tcp_tunnel_t::state_requested, "rr", "Sx"},
      {"RPAWPA", tcp_tunnel_t::state_running, "rr", "SxS"},
      {"RA", tcp_tunnel_t::state_rules, "", ""},
      {"A", tcp_tunnel_t::state_idle, "", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.steps);
    side_t side(false);
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'R':
          // The same map every time and no script, so the expected logs depend on the order of
          // steps alone.
          side.tunnel.set_rules(map_of(8080), script_of(nullptr));
          break;
        case 'P':
          side.tunnel.on_permission(permission_state_t(granted));
          break;
        case 'W':
          side.tunnel.on_permission(permission_state_t(withdrawn));
          break;
        case 'A':
          // The answer is true even in states that drop the acknowledge: the packet still belongs
          // to the tunnel.
          EXPECT_TRUE(side.peer_says(1, peer_view(map_of(8080))));
          break;
        case 'Q':
          EXPECT_TRUE(side.peer_says(0, map_of(8080)));
          break;
      }
    }
    EXPECT_EQ(side.tunnel.state(), c.state);
    EXPECT_EQ(side.link.requests(), c.requests);
    EXPECT_EQ(side.fibers.log, c.fibers);
  }
}

TEST(tcp_tunnel, request_carries_the_peer_form_and_the_acknowledge_our_own_view) {
  side_t controlling(false);
  side_t controlled(true);
  controlled.tunnel.on_permission(permission_state_t(granted));
  controlling.tunnel.on_permission(permission_state_t(granted));
  controlling.tunnel.set_rules(map_of(8080, 2222), script_of("start.sh"));
  // Fatal, since the packet at index 0 is handed over next. Setting the rules last must have sent
  // exactly one request.
  ASSERT_EQ(controlling.link.pushed.size(), 1u);
  // The request, read by the peer, the other way round.
  EXPECT_TRUE(controlled.tunnel.handle(tqnet::make_packet_msg<tunnel_config_packet_t>(
      &controlled.link.source_tag, controlling.link.pushed[0].first, 0, 0)));
  EXPECT_EQ(controlled.tunnel.state(), tcp_tunnel_t::state_serving);
  EXPECT_EQ(controlled.fibers.log, "SC");
  // Our backward rule for 2222 is a forward rule to the peer, so the controlled side listens on it
  // and sends its connections to port 22.
  EXPECT_EQ(controlled.fibers.server_map.forward_destination(2222).port, 22);
  // In the same way our forward rule becomes the peer's list of destinations it may connect to.
  EXPECT_TRUE(controlled.fibers.client_map.backward_allows("localhost", 80));
  EXPECT_TRUE(controlled.host.runs.empty());  // never a script on the controlled side
  ASSERT_EQ(controlled.link.requests(), "a");
  EXPECT_TRUE(controlling.tunnel.handle(tqnet::make_packet_msg<tunnel_config_packet_t>(
      &controlling.link.source_tag, controlled.link.pushed[0].first, 0, 0)));
  EXPECT_EQ(controlling.tunnel.state(), tcp_tunnel_t::state_running);
  // The map has been turned round twice, once in the request and once in the acknowledge, and must
  // equal the rules first set.
  EXPECT_FALSE(controlling.fibers.server_map.differs(map_of(8080, 2222)));
  EXPECT_EQ(controlling.host.runs, (std::vector<std::string>{"start.sh"}));
  // Starting draws a tag other than 0 and begins counting at 0, so the first connection gets
  // number 1.
  EXPECT_NE(controlling.tunnel.ids().tag, 0u);
  EXPECT_EQ(controlling.tunnel.ids().counter, 0u);
}

TEST(tcp_tunnel, rules_while_running) {
  side_t side(false);
  side.tunnel.on_permission(permission_state_t(granted));
  side.tunnel.set_rules(map_of(8080), script_of("a.sh"));
  // The acknowledge has to carry the map that was asked for; otherwise the tunnel would stay in
  // state_requested.
  side.peer_says(1, peer_view(map_of(8080)));
  const std::uint32_t first_tag = side.tunnel.ids().tag;
  // The same map, even with another script, changes nothing.
  side.tunnel.set_rules(map_of(8080), script_of("b.sh"));
  EXPECT_EQ(side.tunnel.state(), tcp_tunnel_t::state_running);
  // Still the single request from the start: new rules are compared by their map, and an equal map
  // does not trouble the peer.
  EXPECT_EQ(side.link.requests(), "r");
  EXPECT_EQ(side.host.stops, 0);
  // Another map stops, asks again and starts with a new tag.
  side.tunnel.set_rules(map_of(9090), script_of("b.sh"));
  EXPECT_EQ(side.tunnel.state(), tcp_tunnel_t::state_requested);
  EXPECT_EQ(side.link.requests(), "rr");
  EXPECT_EQ(side.host.stops, 1);
  side.peer_says(1, peer_view(map_of(9090)));
  EXPECT_EQ(side.fibers.log, "SxS");
  // The script handed over with the unchanged map never ran. "b.sh" runs once, after the second
  // map is acknowledged.
  EXPECT_EQ(side.host.runs, (std::vector<std::string>{"a.sh", "b.sh"}));
  EXPECT_NE(side.tunnel.ids().tag, 0u);
  EXPECT_NE(side.tunnel.ids().tag, first_tag);  // 32 random bits: a repeat is 2^-32
}

// Two rule changes in a row, before the peer answers the first: both sides
// end on the newest rules, whatever answers come in between.
TEST(tcp_tunnel, two_requests_in_a_row_end_on_the_newest_rules) {
  side_t controlling(false);
  side_t controlled(true);
  controlled.tunnel.on_permission(permission_state_t(granted));
  controlling.tunnel.on_permission(permission_state_t(granted));
  controlling.tunnel.set_rules(map_of(8080), script_of("start.sh"));
  controlling.tunnel.set_rules(map_of(8080, 2222), script_of("start.sh"));
  ASSERT_EQ(controlling.link.requests(), "rr");
  // Gives the packet that one side pushed at this index to the other, under the receiver's own
  // source tag, without which handle() would turn it away.
  const auto pass = [](side_t& from, std::size_t index, side_t& to) {
    EXPECT_TRUE(to.tunnel.handle(tqnet::make_packet_msg<tunnel_config_packet_t>(
        &to.link.source_tag, from.link.pushed.at(index).first, 0, 0)));
  };
  // Both requests arrive before any answer goes back, so the first acknowledge is already out of
  // date when it is read.
  pass(controlling, 0, controlled);
  pass(controlling, 1, controlled);
  ASSERT_EQ(controlled.link.requests(), "aa");
  // The answer to the first request starts nothing.
  pass(controlled, 0, controlling);
  // The first answer carries the map with 8080 alone, which differs from the newer one with 2222
  // as well. Starting on it would leave the two sides with different rules.
  EXPECT_EQ(controlling.tunnel.state(), tcp_tunnel_t::state_requested);
  EXPECT_EQ(controlling.fibers.log, "");
  EXPECT_TRUE(controlling.host.runs.empty());
  pass(controlled, 1, controlling);
  EXPECT_EQ(controlling.tunnel.state(), tcp_tunnel_t::state_running);
  EXPECT_EQ(controlling.fibers.log, "SC");
  EXPECT_FALSE(controlling.fibers.server_map.differs(map_of(8080, 2222)));
  EXPECT_EQ(controlling.host.runs, (std::vector<std::string>{"start.sh"}));
  EXPECT_EQ(controlled.tunnel.state(), tcp_tunnel_t::state_serving);
  // The first request has a forward rule alone, which the controlled side serves with a client
  // (C). The second stops that (x) and starts both fibers for the two directions.
  EXPECT_EQ(controlled.fibers.log, "CxSC");
  EXPECT_FALSE(controlled.fibers.server_map.differs(peer_view(map_of(8080, 2222))));
}

TEST(tcp_tunnel, empty_map_is_acknowledged_without_fibers_or_script) {
  side_t side(false);
  side.tunnel.on_permission(permission_state_t(granted));
  side.tunnel.set_rules(tcp_tunnel_map_t(), script_of("start.sh"));
  side.peer_says(1, tcp_tunnel_map_t());
  // With no rules there is nothing to start, yet the exchange still completes, so a later rule
  // change finds the tunnel in its normal running state.
  EXPECT_EQ(side.tunnel.state(), tcp_tunnel_t::state_running);
  EXPECT_EQ(side.fibers.log, "");
  EXPECT_TRUE(side.host.runs.empty());
}

TEST(tcp_tunnel, controlled_side_answers_only_with_its_own_permission) {
  side_t side(true);
  side.tunnel.set_rules(map_of(1), script_of(nullptr));  // ignored here
  // Without permission the request is taken but not acknowledged, so the other side stays without
  // an answer.
  EXPECT_TRUE(side.peer_says(0, map_of(8080)));
  EXPECT_EQ(side.tunnel.state(), tcp_tunnel_t::state_waiting);
  EXPECT_EQ(side.link.requests(), "");
  side.tunnel.on_permission(permission_state_t(granted));
  // Permission alone does not answer the earlier request: exactly two acknowledges are expected
  // after these two new ones, so the first is not remembered.
  side.peer_says(0, map_of(8080));
  side.peer_says(0, map_of(8080));  // a second request restarts
  EXPECT_EQ(side.link.requests(), "aa");
  EXPECT_EQ(side.fibers.log, "CxC");  // our backward view of their forward rule
  side.peer_says(1, map_of(8080));    // an acknowledge here is dropped
  EXPECT_EQ(side.link.requests(), "aa");
  side.tunnel.on_permission(permission_state_t(withdrawn));
  // Losing permission stops the client and goes back to waiting, where a new request can be
  // answered once permission returns.
  EXPECT_EQ(side.tunnel.state(), tcp_tunnel_t::state_waiting);
  EXPECT_EQ(side.fibers.log, "CxCx");
  // Tunnel packets are now dropped.
  EXPECT_TRUE(side.deliver<tunnel_data_packet_t>(0u, 5ull, base::auto_blob_t("x", 1)));
  EXPECT_TRUE(side.fibers.to_client.empty());
}

TEST(tcp_tunnel, switched_off_ignores_everything) {
  side_t side(false, false);
  side.tunnel.set_rules(map_of(8080), script_of("x"));
  side.tunnel.on_permission(permission_state_t(granted));
  // Even when switched off, the tunnel claims its own packets, so they do not wander on to other
  // handlers.
  EXPECT_TRUE(side.peer_says(1, map_of(8080)));
  EXPECT_EQ(side.tunnel.state(), tcp_tunnel_t::state_off);
  EXPECT_TRUE(side.link.pushed.empty());
  // The controlled side is checked as well, as it would otherwise answer a request once permission
  // is there.
  side_t controlled(true, false);
  controlled.tunnel.on_permission(permission_state_t(granted));
  controlled.peer_says(0, map_of(8080));
  EXPECT_EQ(controlled.tunnel.state(), tcp_tunnel_t::state_off);
  EXPECT_TRUE(controlled.link.pushed.empty());
}

TEST(tcp_tunnel, packets_and_block_limits_reach_the_fibers) {
  side_t side(false);
  side.tunnel.on_permission(permission_state_t(granted));
  // One rule in each direction, so that both fibers run and the difference between their messages
  // can be seen.
  side.tunnel.set_rules(map_of(8080, 2222), script_of(nullptr));
  side.peer_says(1, peer_view(map_of(8080, 2222)));
  ASSERT_TRUE(side.fibers.server && side.fibers.client);
  EXPECT_TRUE(side.deliver<tunnel_data_packet_t>(7u, 5ull, base::auto_blob_t("hi", 2)));
  EXPECT_TRUE(side.deliver<tunnel_open_packet_t>(base::string_t("h"), 1, 6ull));
  EXPECT_TRUE(side.deliver<tunnel_close_packet_t>(5ull));
  // Connects go to the client fiber only.
  ASSERT_EQ(side.fibers.to_client.size(), 3u);
  // The data and the close; the open packet in between is missing, so the close stands at index 1
  // here but at index 2 for the client.
  ASSERT_EQ(side.fibers.to_server.size(), 2u);
  auto* data = fiber::msg_cast<tcp_tun_data_msg_t>(side.fibers.to_server[0]);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->connection_id, 5u);
  EXPECT_EQ(data->sequence, 7u);
  auto* connect = fiber::msg_cast<tcp_tun_connect_msg_t>(side.fibers.to_client[1]);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->host, base::string_t("h"));
  EXPECT_NE(fiber::msg_cast<tcp_tun_msg_t>(side.fibers.to_server[1]),
            nullptr);  // the base matches all

  // Another link's packet is not ours.
  int other = 0;
  EXPECT_FALSE(side.tunnel.handle(tqnet::make_packet_msg<tunnel_close_packet_t>(
      &other, tqnet::packet_ref_t(new tunnel_close_packet_t(1)), 0, 0)));

  // The tag is an int, not a send buffer. The pointer is good for comparing identities and must
  // not be followed.
  auto* buffer = reinterpret_cast<tqnet::send_buffer_t*>(&side.link.buffer_tag);
  // Limit 2 takes the room away and 3 gives it back. The answer is false although the tunnel has
  // used the message.
  EXPECT_FALSE(side.tunnel.handle(fiber::msg_ref_t(new tqnet::block_limit_msg_t(buffer, 2))));
  EXPECT_FALSE(side.tunnel.room());
  EXPECT_FALSE(side.tunnel.handle(fiber::msg_ref_t(new tqnet::block_limit_msg_t(buffer, 3))));
  EXPECT_TRUE(side.tunnel.room());
  auto* other_buffer = reinterpret_cast<tqnet::send_buffer_t*>(&other);
  // A limit of 0 would leave no room if it were ours; as it names another buffer, nothing changes
  // and no message is posted.
  EXPECT_FALSE(side.tunnel.handle(fiber::msg_ref_t(new tqnet::block_limit_msg_t(other_buffer, 0))));
  EXPECT_TRUE(side.tunnel.room());
  // Two from the packets, one pause and one resume. The other buffer's limit adds none.
  ASSERT_EQ(side.fibers.to_server.size(), 4u);
  auto* pause = fiber::msg_cast<tcp_tun_overflow_msg_t>(side.fibers.to_server[2]);
  ASSERT_NE(pause, nullptr);
  EXPECT_FALSE(pause->resume);
  // Id 0 addresses every connection, as running out of room concerns the whole link and not one
  // socket.
  EXPECT_EQ(pause->connection_id, 0u);
}

}  // namespace
}  // namespace app
