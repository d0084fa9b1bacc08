/*
 * Drives the service on a fiber with a recording fake in place of the relay, settings held in
 * memory and a trace callback that collects lines. A test plays a client process or a remote peer
 * through the fixture's helpers, then reads what the service hands its listener, which is the
 * test's own fiber, and compares that with the relay and trace records. The helpers work only
 * inside a body passed to run(), since that is where a service exists. Settings, relay state and
 * traces belong to the fixture and outlive a run, so table tests reset them between rows.
 */
#include "service/invitations/invitation_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/forwarding/client_request_router.h"
#include "config/network/connection_trace.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "net/net_test_util.h"

namespace app {
namespace {

// The user id the service is told is at the console; the block timer checks ask for this same id.
constexpr std::uint32_t console = 501;

// One message as it reached the relay, with the token kept as plain lowercase hex so that it
// compares as text: bytes 01 02 read "0102".
struct sent_t {
  std::uint32_t to;
  std::uint8_t state;
  std::string token;
  std::uint64_t value;
  std::uint8_t flag;
  std::string text;
};

// The arguments of one trace callback, copied into standard strings so that they can be checked
// after the call.
struct trace_line_t {
  std::string peer;
  std::int32_t number;
  std::uint32_t kind;
  bool incoming;
};

// Records what the service sends; answers sends with `send_code` and
// look-ups with `lookup_result` and `peer`.
struct fake_relay_state_t {
  bool connected = true;
  // Category and code together form the relay's answer. The default pair 1/1 counts as sent, so
  // tests that don't care about the answer leave both alone.
  std::int32_t send_category = 1;
  std::uint32_t send_code = 1;
  std::vector<sent_t> sent;
  result_t lookup_result = result_t::from_result_code(result_success);
  tqnet::peer_info_t peer;
  std::vector<tqnet::net_address_t> lookups;
  fiber::fiber_ref_t routed;
};

// The service owns this object, but the state is only referenced and stays with the fixture. Tests
// can therefore read and change it while the service runs, and it must outlive the service.
class fake_relay_t : public i_invitation_relay_t {
 public:
  explicit fake_relay_t(fake_relay_state_t& state) : state_(state) {}
  bool connected() override { return state_.connected; }
  result_t send(std::uint32_t client_id, const invitation_state_packet_t& message) override {
    // Recorded before the answer is given, so a message the relay turns down is counted too.
    state_.sent.push_back({client_id, message.state, message.token.to_hex().c_str(), message.value,
                           message.flag, message.text.c_str()});
    return result_t{state_.send_category, state_.send_code};
  }
  result_t look_up(const tqnet::net_address_t& address, tqnet::peer_info_t& peer,
                   const base::auto_blob_t&) override {
    state_.lookups.push_back(address);
    // A failed look-up leaves the caller's peer untouched, so the service has only its own request
    // to report back.
    if (result_is_success(state_.lookup_result)) peer = state_.peer;
    return state_.lookup_result;
  }
  void route_to(const fiber::fiber_ref_t& fiber) override { state_.routed = fiber; }

 private:
  fake_relay_state_t& state_;
};

// What reached the core: the packet's kind (0x5e) or selector and code
// (0x5f), the invitation, and where it goes.
struct forwarded_t {
  // Tells how to read kind: an event when false, a selector when true. It also stays false, with
  // kind 0, for a packet of neither type.
  bool result = false;
  std::uint8_t kind = 0;
  std::uint8_t code = 0;
  invitation_t invitation;
  bool all_users = false;
  bool targeted = false;
};

// Built once per test, not once per table row: all four switches start on, and a row that turns
// one off has to turn it back on for the next.
class invitation_service_test : public ::testing::Test {
 protected:
  invitation_service_test() {
    // The layer is added before the switches are set, because they are written to this same
    // location.
    provider_.add_layer(config::config_location_service,
                        std::make_unique<config_test::memory_layer_t>());
    for (const char* key : {invitation_service_t::key_send, invitation_service_t::key_receive,
                            invitation_service_t::key_connect, invitation_service_t::key_accept})
      set(key, true);
  }
  void set(const char* key, bool on) {
    provider_.set(config::config_location_service, key, on ? "true" : "false");
  }

  // Runs `body` on a fiber with the service started and the fiber as its
  // listener.
  template <class F>
  void run(F body, invitation_timing_t timing = {}) {
    // The body needs a fiber because it waits for messages. A failed ASSERT in the body returns
    // from the body alone, so stop() below still runs and the next table row still gets its turn.
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      invitation_service_t service(
          std::make_unique<fake_relay_t>(relay_), &provider_,
          [this](const base::string_t& peer, std::int32_t number, std::uint32_t kind,
                 bool incoming) {
            traces_.push_back({peer.c_str(), number, kind, incoming});
          },
          [] { return console; }, timing);
      // Makes the running fiber the listener, so what the service hands the core lands where
      // next() receives it.
      service.start(fiber::fiber_ref_t(fiber::current()));
      service_ = &service;
      body(service);
      service.stop();
      service_ = nullptr;
    });
  }

  // Hands over a packet as if it came from a client process. With the default empty requester
  // there is no asker to target, so answers arrive untargeted.
  void client(std::uint8_t kind, const invitation_t& invitation,
              const fiber::fiber_ref_t& requester = {}) {
    base::auto_acquire_t<invitation_packet_t> packet(new invitation_packet_t(kind, invitation));
    service_->on_client_packet(packet, requester);
  }
  // Delivers a message as if the relay had passed it on from sender. The wait is at most 200 times
  // 5 ms, about a second, and sleeping the fiber lets the actor run and claim the messages.
  void from_peer(std::uint32_t sender, const invitation_state_packet_t& message) {
    // The actor claims the relay's messages once it runs.
    for (int i = 0; i < 200 && !relay_.routed; ++i) fiber::sleep(5);
    // Returns from this helper only; the calling test goes on and then meets its own failed
    // expectations.
    ASSERT_TRUE(relay_.routed);
    fiber::post(relay_.routed.get(), fiber::msg_ref_t(new req_received_msg_t(
                                         sender, base::auto_acquire_t<tqnet::packet_t>(
                                                     new invitation_state_packet_t(message)))));
  }

  // The next packet the service hands the core within `ms`.
  std::optional<forwarded_t> next(std::uint32_t ms = 3000) {
    const fiber::msg_ref_t msg = tqnet::test::receive_matching(
        [](const fiber::msg_ref_t& m) { return fiber::msg_cast<forward_ipc_packet_msg_t>(m); }, ms);
    auto* forward = fiber::msg_cast<forward_ipc_packet_msg_t>(msg);
    // Nothing suitable arrived in time. Tests also use this result to show that the service stayed
    // silent.
    if (forward == nullptr) return std::nullopt;
    forwarded_t out;
    out.all_users = forward->all_users;
    out.targeted = static_cast<bool>(forward->target);
    // The two packet types are told apart by their dynamic type. Any other packet still gives a
    // value, with the default kind 0, so it isn't mistaken for silence.
    if (auto* event = dynamic_cast<invitation_packet_t*>(forward->packet.get())) {
      out.kind = event->event;
      out.invitation = event->invitation;
    } else if (auto* notice = dynamic_cast<invitation_notice_packet_t*>(forward->packet.get())) {
      out.result = true;
      out.kind = notice->kind;
      out.code = notice->code();
      out.invitation = notice->invitation;
    }
    return out;
  }

  // An invitation with the fixed token 0a0b0c. The explicit length 3 keeps the literal's
  // terminating zero out of it.
  static invitation_t to(std::uint32_t client, const char* alias = "") {
    invitation_t invitation(client, base::auto_blob_t("\x0a\x0b\x0c", 3), 0);
    invitation.alias = alias;
    return invitation;
  }

  config::config_provider_t provider_;
  fake_relay_state_t relay_;
  std::vector<trace_line_t> traces_;
  // Set only while a body runs; client() uses it without a check.
  invitation_service_t* service_ = nullptr;
};

// Maps the relay's answer to what the clients hear. For example, 1/18 gives a result packet with
// selector 1 and code 3, sent to the asker only and not traced, while 1/5 still counts as sent and
// gives invite_sent and one trace line.
TEST_F(invitation_service_test, a_send_is_traced_and_told_or_fails_to_the_asker_alone) {
  struct case_t {
    std::int32_t category;
    std::uint32_t relay_code;
    bool sent;
    std::uint8_t failure;
  } const cases[] = {{1, 1, true, 0}, {1, 3, false, 1}, {1, 34, false, 2}, {1, 18, false, 3},
                     {1, 5, true, 0}, {0, 4, false, 2}, {0, 1, true, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.category) + "/" + std::to_string(c.relay_code));
    // Clears the messages of the row before, without which the count of one below would fail from
    // the second row on. It also restores the default answer, so the row's own answer has to be
    // set afterwards.
    relay_ = {};
    traces_.clear();
    relay_.send_category = c.category;
    relay_.send_code = c.relay_code;
    run([&](invitation_service_t&) {
      client(invitation_service_t::send_invite, to(4242, "bee"),
             fiber::fiber_ref_t(fiber::current()));
      const auto got = next();
      ASSERT_TRUE(got);
      // Holds for the failing rows too: the message reaches the relay first, and its answer
      // decides what follows.
      ASSERT_EQ(relay_.sent.size(), 1u);
      EXPECT_EQ(relay_.sent[0].to, 4242u);
      EXPECT_EQ(relay_.sent[0].state, invitation_state_packet_t::active);
      EXPECT_EQ(relay_.sent[0].token, "0a0b0c");
      EXPECT_EQ(relay_.sent[0].value, 0u);
      EXPECT_EQ(relay_.sent[0].text, "bee");
      if (c.sent) {
        EXPECT_FALSE(got->result);
        EXPECT_EQ(got->kind, invitation_service_t::invite_sent);
        EXPECT_FALSE(got->targeted);
        EXPECT_FALSE(got->all_users);
        ASSERT_EQ(traces_.size(), 1u);
        EXPECT_EQ(traces_[0].peer, "bee");
        EXPECT_EQ(traces_[0].kind, connection_trace::kind_invitation);
        EXPECT_FALSE(traces_[0].incoming);
      } else {
        EXPECT_TRUE(got->result);
        EXPECT_EQ(got->kind, 1u);
        EXPECT_EQ(got->code, c.failure);
        EXPECT_TRUE(got->targeted);
        EXPECT_TRUE(traces_.empty());
      }
    });
  }
}

// Only the id is filled in here, so the service has to supply the token itself, and there is no
// alias to show in the trace.
TEST_F(invitation_service_test, an_invitation_without_token_goes_out_with_a_new_one) {
  run([&](invitation_service_t&) {
    invitation_t bare;
    bare.client_id = 9;
    client(invitation_service_t::send_invite, bare);
    const auto got = next();
    ASSERT_TRUE(got);
    ASSERT_EQ(relay_.sent.size(), 1u);
    // Each token byte takes two hex digits.
    EXPECT_EQ(relay_.sent[0].token.size(), 2u * invitation_t::token_size);
    // The clients must be told the very token the peer was sent, not a second one made separately.
    EXPECT_EQ(got->invitation.token.to_hex().c_str(), relay_.sent[0].token);
    // An id as display text is traced as that number.
    ASSERT_EQ(traces_.size(), 1u);
    EXPECT_EQ(traces_[0].number, 9);
  });
}

// An active message with receiving or connecting off reaches no client; a failed message carrying
// 4 or 6 goes back to the sender instead. A failed message that comes in turns into a result
// packet with selector 1 and the message's flag as its code.
TEST_F(invitation_service_test, peer_messages_become_packets_or_refusals) {
  const base::auto_blob_t token("\x01\x02", 2);
  struct case_t {
    const char* what;
    std::uint8_t state;
    std::uint8_t flag;
    const char* switched_off;
    // Together with kind 0 this means that no packet is expected at all.
    bool result;
    std::uint8_t kind;
    std::uint8_t code;
    std::uint8_t refusal;  // code sent back, 0 none
  } const cases[] = {
      {"invitation", invitation_state_packet_t::active, 0, nullptr, false,
       invitation_service_t::invite_received, 0, 0},
      {"receiving off", invitation_state_packet_t::active, 0, invitation_service_t::key_receive,
       false, 0, 0, 4},
      {"connecting off", invitation_state_packet_t::active, 0, invitation_service_t::key_connect,
       false, 0, 0, 6},
      {"rejected", invitation_state_packet_t::rejected, 0, nullptr, false,
       invitation_service_t::created_rejected, 0, 0},
      {"cancelled", invitation_state_packet_t::canceled, 0, nullptr, false,
       invitation_service_t::received_canceled, 0, 0},
      {"refusal", invitation_state_packet_t::failed, 6, nullptr, true, 1, 6, 0},
      {"unknown kind", 9, 0, nullptr, false, 0, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    relay_ = {};
    traces_.clear();
    // Writes both switches for each row, so a row also undoes the one before: "connecting off"
    // turns receiving back on. The std::string makes the comparison go by text, not by pointer.
    for (const char* key : {invitation_service_t::key_receive, invitation_service_t::key_connect})
      set(key, c.switched_off == nullptr || std::string(c.switched_off) != key);
    run([&](invitation_service_t&) {
      from_peer(77, invitation_state_packet_t(c.state, token, 5, c.flag, "ay"));
      // Silence costs the full wait, so it gets only 300 ms. In the refusal rows this wait also
      // gives the actor time to send the refusal that is checked below.
      const auto got = next(c.kind == 0 ? 300 : 3000);
      if (c.kind == 0) {
        EXPECT_FALSE(got);
      } else {
        ASSERT_TRUE(got);
        EXPECT_EQ(got->result, c.result);
        EXPECT_EQ(got->kind, c.kind);
        EXPECT_EQ(got->code, c.code);
        // Only the console user's processes hear of it.
        EXPECT_FALSE(got->all_users);
        // The id comes from the relay's sender, as the message itself carries none.
        EXPECT_EQ(got->invitation.client_id, 77u);
        EXPECT_EQ(got->invitation.token.to_hex(), token.to_hex());
      }
      if (c.refusal != 0) {
        ASSERT_EQ(relay_.sent.size(), 1u);
        EXPECT_EQ(relay_.sent[0].to, 77u);
        EXPECT_EQ(relay_.sent[0].state, invitation_state_packet_t::failed);
        EXPECT_EQ(relay_.sent[0].flag, c.refusal);
        EXPECT_EQ(relay_.sent[0].token, "0102");
      } else {
        EXPECT_TRUE(relay_.sent.empty());
      }
      // Only an invitation that was let through is traced here; rejected, cancelled and failed
      // messages leave no line. Such a row has a kind other than 0, so got holds a value when it
      // is read below.
      const bool traced = c.state == invitation_state_packet_t::active && c.refusal == 0;
      ASSERT_EQ(traces_.size(), traced ? 1u : 0u);
      if (traced) {
        EXPECT_TRUE(traces_[0].incoming);
        // The text is the alias the inviter gave the invitee: not the inviter's.
        EXPECT_EQ(got->invitation.alias, "");
      }
    });
  }
  for (const char* key : {invitation_service_t::key_receive, invitation_service_t::key_connect})
    set(key, true);
}

// Rejecting needs receiving and connecting switched on, cancelling needs sending and accepting.
// The traced direction is that of the invitation, not of the message: a rejection goes out but is
// traced as incoming.
TEST_F(invitation_service_test, reject_and_cancel_go_out_only_with_their_switches_on) {
  struct case_t {
    std::uint8_t kind;
    const char* switched_off;
    std::uint8_t state;  // 0: nothing happens
    std::uint8_t told;
    std::uint32_t trace_kind;
    bool incoming;
  } const cases[] = {
      {invitation_service_t::reject_invite, nullptr, invitation_state_packet_t::rejected,
       invitation_service_t::received_rejected, connection_trace::kind_invitation_rejected, true},
      {invitation_service_t::reject_invite, invitation_service_t::key_receive, 0, 0, 0, false},
      {invitation_service_t::reject_invite, invitation_service_t::key_connect, 0, 0, 0, false},
      {invitation_service_t::cancel_invite, nullptr, invitation_state_packet_t::canceled,
       invitation_service_t::created_canceled, connection_trace::kind_invitation_canceled, false},
      {invitation_service_t::cancel_invite, invitation_service_t::key_send, 0, 0, 0, false},
      {invitation_service_t::cancel_invite, invitation_service_t::key_accept, 0, 0, 0, false},
  };
  for (const case_t& c : cases) {
    // to_string prints the kind as a number; streamed directly, a std::uint8_t would come out as a
    // character.
    SCOPED_TRACE(std::to_string(c.kind) + (c.switched_off ? c.switched_off : ""));
    relay_ = {};
    traces_.clear();
    if (c.switched_off) set(c.switched_off, false);
    run([&](invitation_service_t&) {
      invitation_t invitation = to(31);
      // A non-zero time shows that it travels as the message's value.
      invitation.time = 123456;
      client(c.kind, invitation);
      const auto got = next(c.state == 0 ? 300 : 3000);
      if (c.state == 0) {
        EXPECT_FALSE(got);
        EXPECT_TRUE(relay_.sent.empty());
        EXPECT_TRUE(traces_.empty());
        // Leaves the body only, so the service is still stopped and the switch below is still
        // restored.
        return;
      }
      ASSERT_TRUE(got);
      EXPECT_EQ(got->kind, c.told);
      ASSERT_EQ(relay_.sent.size(), 1u);
      EXPECT_EQ(relay_.sent[0].to, 31u);
      EXPECT_EQ(relay_.sent[0].state, c.state);
      EXPECT_EQ(relay_.sent[0].value, 123456u);
      EXPECT_EQ(relay_.sent[0].text, "");
      ASSERT_EQ(traces_.size(), 1u);
      EXPECT_EQ(traces_[0].kind, c.trace_kind);
      EXPECT_EQ(traces_[0].incoming, c.incoming);
    });
    if (c.switched_off) set(c.switched_off, true);
  }
}

// The answer is a result packet with selector 0. Code 0 means the invitation is ready, 1 no
// connection, 4 a switch off, 5 no such peer, and 6 a failed look-up or neither id nor alias
// given.
TEST_F(invitation_service_test, look_ups_complete_the_id_or_alias_or_say_why_not) {
  struct case_t {
    const char* what;
    std::uint32_t client;
    const char* alias;
    const char* switched_off;
    bool connected;
    result_t relay;
    // A successful answer isn't enough to count as found: "not found" has the same ok result as
    // "by id" but flags 0, and ends in code 5.
    std::uint32_t peer_flags;
    std::uint8_t code;
    bool asks_relay;
    std::uint32_t client_after;
    const char* alias_after;
  };
  const result_t ok = result_t::from_result_code(result_success);
  const case_t cases[] = {
      {"switched off", 5, "", invitation_service_t::key_send, true, ok, 1, 4, false, 5, ""},
      {"accepting off", 5, "", invitation_service_t::key_accept, true, ok, 1, 4, false, 5, ""},
      {"offline", 5, "", nullptr, false, ok, 1, 1, false, 5, ""},
      {"both known", 5, "x", nullptr, true, ok, 1, 0, false, 5, "x"},
      {"by id", 5, "", nullptr, true, ok, 1, 0, true, 5, "found"},
      {"by alias", 0, "found", nullptr, true, ok, 1, 0, true, 88, "found"},
      {"not found", 5, "", nullptr, true, ok, 0, 5, true, 5, ""},
      {"relay says not found", 0, "zz", nullptr, true, result_t{1, 23}, 0, 5, true, 0, "zz"},
      {"relay fails", 5, "", nullptr, true, result_t{0, 4}, 0, 6, true, 5, ""},
      {"nothing to look up", 0, "", nullptr, true, ok, 1, 6, false, 0, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    relay_ = {};
    relay_.connected = c.connected;
    relay_.lookup_result = c.relay;
    relay_.peer.flags = c.peer_flags;
    relay_.peer.client_id = 88;
    relay_.peer.alias = "found";
    if (c.switched_off) set(c.switched_off, false);
    run([&](invitation_service_t&) {
      client(invitation_service_t::prepare_invite, to(c.client, c.alias));
      const auto got = next();
      ASSERT_TRUE(got);
      EXPECT_TRUE(got->result);
      EXPECT_EQ(got->kind, 0u);
      EXPECT_EQ(got->code, c.code);
      EXPECT_FALSE(got->all_users);
      // Only the missing half is filled in. "by id" keeps 5 although the relay's peer has id 88,
      // while "by alias" starts from 0 and takes 88. On failure both fields come back as they were
      // asked.
      EXPECT_EQ(got->invitation.client_id, c.client_after);
      EXPECT_STREQ(got->invitation.alias.c_str(), c.alias_after);
      // The relay is asked only when exactly one of id and alias is known and both the switches
      // and the connection allow it.
      EXPECT_EQ(relay_.lookups.size(), c.asks_relay ? 1u : 0u);
    });
    if (c.switched_off) set(c.switched_off, true);
  }
}

TEST_F(invitation_service_test, ticks_start_once_and_stop) {
  invitation_timing_t timing;
  timing.tick_ms = 40;
  run(
      [&](invitation_service_t&) {
        client(invitation_service_t::timer_start, invitation_t());
        client(invitation_service_t::timer_start, invitation_t());
        // A second start made no second timer: ticks come one per period.
        const auto start = std::chrono::steady_clock::now();
        int ticks = 0;
        while (ticks < 5) {
          const auto got = next();
          ASSERT_TRUE(got);
          EXPECT_EQ(got->kind, invitation_service_t::timer_tick);
          ++ticks;
        }
        // Five periods of 40 ms make 200 ms, less 5 ms of slack because the clock is read after
        // the starts. Two timers running side by side would deliver five ticks in about 120 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * 40 - 5));
        client(invitation_service_t::timer_stop, invitation_t());
        // At most the tick already under way, then none.
        int late = 0;
        while (next(200)) ++late;
        // The loop above ends once 200 ms, five whole periods, pass without a packet.
        EXPECT_LE(late, 1);
        // Ignoring a second start must not outlast a stop, so this start has to bring ticks again.
        client(invitation_service_t::timer_start, invitation_t());
        const auto again = next();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->kind, invitation_service_t::timer_tick);
      },
      timing);
}

// Checks the attempt count behind the block length in two runs, each with a new service and so a
// count starting at 0. The first follows it up to 3 and back to 0 through a send; the second lets
// cool-downs bring it down.
TEST_F(invitation_service_test, blocks_grow_a_send_resets_them_and_cooling_steps_back) {
  invitation_timing_t timing;
  timing.block_divisor = 1000;  // 1 s blocks last 1 ms
  // Far longer than the first run takes, so no cool-down lowers the count while it is being
  // checked.
  timing.cooldown_ms = 60000;
  run(
      [&](invitation_service_t& service) {
        // Asked before any block was started, the service still answers, and says that none is
        // running.
        client(invitation_service_t::blocking_ask, invitation_t());
        auto got = next();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, invitation_service_t::blocking_ended);
        // Each start: running at once, ended once the block is over; the
        // next one counts one attempt more.
        for (std::uint32_t n = 1; n <= 3; ++n) {
          client(invitation_service_t::blocking_start, invitation_t());
          got = next();
          ASSERT_TRUE(got);
          EXPECT_EQ(got->kind, invitation_service_t::blocking_running);
          // Waits longer than the usual 3000 ms, as blocks grow with the attempts.
          got = next(10000);
          ASSERT_TRUE(got);
          EXPECT_EQ(got->kind, invitation_service_t::blocking_ended);
          // The timer exists only once it has been made for this user, so the pointer is checked
          // before it is used.
          ASSERT_NE(service.block_timer(console), nullptr);
          EXPECT_EQ(service.block_timer(console)->attempts(), n);
        }
        client(invitation_service_t::blocking_ask, invitation_t());
        got = next();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, invitation_service_t::blocking_ended);
        // A send that went out takes the growth back to the start.
        client(invitation_service_t::send_invite, to(3));
        got = next();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, invitation_service_t::invite_sent);
        // The relay's default answer counts as sent, which takes the count from 3 straight to 0
        // and not just down by one.
        EXPECT_EQ(service.block_timer(console)->attempts(), 0u);
      },
      timing);

  // Cooling: after a block ends, each cool-down forgets one attempt.
  timing.cooldown_ms = 30;
  run(
      [&](invitation_service_t& service) {
        // Each round reads two packets, running and then ended, and leaves the count one higher,
        // so cooling starts from 2.
        for (int n = 0; n < 2; ++n) {
          client(invitation_service_t::blocking_start, invitation_t());
          ASSERT_TRUE(next());
          ASSERT_TRUE(next(10000));
        }
        // The block started after the second ended; cool-downs then took
        // the attempts back to 0.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waiting in next() hands the thread to the actor, so its timers can fire between looks at
        // the count. Two cool-downs of 30 ms should do; the deadline keeps a count that doesn't
        // fall from hanging the test.
        while (service.block_timer(console)->attempts() != 0 &&
               std::chrono::steady_clock::now() < deadline)
          next(20);
        EXPECT_EQ(service.block_timer(console)->attempts(), 0u);
      },
      timing);
}

}  // namespace
}  // namespace app
