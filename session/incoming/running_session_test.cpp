// An incoming session driven only by its session host's and its peer's
// packets over a real IPC link: the decision starts it, the stop ends it,
// permission updates, feature requests, the capability report and the
// host's requests get their answers.

#include <gtest/gtest.h>

#include <atomic>

#include "base/threading/msg_loop.h"
#include "channels/accept/acceptor_test_util.h"
#include "channels/chat/chat_test_util.h"
#include "platform/input/input_test_util.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/incoming/capability_report.h"
#include "session/incoming/session_link_test_util.h"

namespace app {
namespace {

using base::test::on_control_thread;
using test::eventually;

// Sent as the session flags in the credential packet, and the first test reads the same value back
// from the running session. Other tests send 0x21, which is this bit plus bit 0, and the local
// recording test sends 0x120, which holds this bit too.
constexpr std::uint32_t input_only = 0x20;

// An enabled profile that allows input and sets nothing else here. Its name comes back as
// "selected test" in the accept window test. Tests that need audio or the whiteboard take a copy
// and set one more permission on it.
permission_profile_t input_profile() {
  permission_profile_t profile;
  profile.name = "test";
  profile.enabled = 1;
  profile.set_permission(permission_input, 1);
  return profile;
}

// Puts a log and start and stop counters around the linked session. A test usually takes deps(),
// changes its copy, builds the session from it, sends packets through host_ or peer_view_, and
// then waits until the log holds more packets of an id than it had before.
class running_session : public test::session_link_test_t {
 protected:
  void SetUp() override {
    // The base fixture comes first, then the logs are hooked to its ends. This happens before a
    // session is built, so that its first packets are counted too. Tests that wait for another
    // packet class, such as feature_control_packet_t, add its log before build() for the same
    // reason.
    session_link_test_t::SetUp();
    test::log_on<session_result_packet_t>(host_, log_);
    test::log_on<session_permissions_packet_t>(host_, log_);
    test::log_on<incoming_recording_packet_t>(host_, log_);
    test::log_on<session_packet_0c_t>(host_, log_);
    test::log_on<invitation_check_reply_packet_t>(host_, log_);
    test::log_on<screen_recording_packet_t>(host_, log_);
    // These two classes are caught at the peer's end, the ones above at the host's. Both ends
    // write into the same log_, and packets are told apart by id alone: 0x3f and 0x1e come from
    // here, 0x0b or 0x2c from the host.
    test::log_peer<option_reply_packet_t>(peer_view_, log_);
    test::log_peer<system_info_packet_t>(peer_view_, log_);
  }
  // Returns a value, so a test can replace single callbacks or add devices before build() without
  // touching other tests. The callbacks capture the fixture, which has to outlive the session made
  // from them.
  incoming_session_deps_t deps() {
    incoming_session_deps_t d = base_deps();
    // Counters instead of flags: a session that started or stopped twice would show as 2, which a
    // bool would hide.
    d.on_started = [this](incoming_session_t&) { ++started_; };
    d.on_stopped = [this](incoming_session_t&) { ++stopped_; };
    // The capability report test expects exactly this id and alias in the packet the host gets.
    d.own_identity = [] {
      user_identity_t me;
      me.client_id = 77;
      me.alias = "me";
      return me;
    };
    // The size is compared first, so that memcmp reads four bytes only from a token that has them.
    // "good" passes; "bad!" and "tok!" have the right size and fail on their content.
    d.invitation_valid = [](const base::auto_blob_t& token, std::uint32_t) {
      return token.size() == 4 && std::memcmp(token.data(), "good", 4) == 0;
    };
    return d;
  }
  // Builds the session and sends the decision that may start it, but does not wait for the
  // outcome: callers poll running() or started(), or wait for the result packet. Tests that change
  // the dependencies call build() themselves and send the credential by hand.
  void start(const session_credential_t& credential, std::uint32_t flags = input_only) {
    build(deps());
    ASSERT_TRUE(host_.send(session_credential_packet_t(logon_password, flags, credential, false)));
  }
  // The next packet of that id the host or the peer got after `seen` of them.
  template <class packet_class_t>
  base::auto_acquire_t<packet_class_t> wait_for(std::uint8_t id, std::size_t seen) {
    // With seen = 0 the first packet of the id ends the wait, with seen = 1 the second. The lock
    // is taken anew for each look and let go between them, so that the log can grow meanwhile. The
    // outcome of the wait is not passed on; callers check the returned pointer and the packet's
    // fields.
    eventually([&] {
      std::lock_guard<std::mutex> guard(log_.lock);
      return std::count(log_.ids.begin(), log_.ids.end(), id) > static_cast<long>(seen);
    });
    return log_.get<packet_class_t>(id);
  }
  // Taken before an action and handed to wait_for as `seen`, this keeps a packet logged earlier
  // from being mistaken for the answer to that action.
  std::size_t count(std::uint8_t id) {
    std::lock_guard<std::mutex> guard(log_.lock);
    return static_cast<std::size_t>(std::count(log_.ids.begin(), log_.ids.end(), id));
  }

  test::host_log_t log_;
  // Atomic because the session's callbacks raise them while the test's own thread reads them.
  std::atomic<int> started_{0};
  std::atomic<int> stopped_{0};
};

// Follows a session through its whole life: the credential packet brings it to running, the start
// sends its two questions to the host, and the stop moves it to ended.
TEST_F(running_session, the_decision_starts_an_input_only_session_and_the_stop_ends_it) {
  start(session_credential_t::whole_profile(input_profile()));
  ASSERT_TRUE(eventually([&] { return running(); }));
  EXPECT_EQ(started_.load(), 1);
  EXPECT_EQ(session_->state(), static_cast<std::uint32_t>(session_running));
  EXPECT_EQ(session_->flags(), input_only);
  // No desktop: nothing captured, and no local state is changed for it.
  EXPECT_EQ(session_->desktop(), nullptr);
  // The state holder exists even without a desktop, but it refuses the change of resolution on the
  // next line.
  ASSERT_NE(session_->state_holder(), nullptr);
  EXPECT_FALSE(session_->state_holder()->set_display_resolution("", base::extent_t(800, 600)));
  // The start asks the host whether to record and reports the permissions.
  EXPECT_TRUE(wait_for<incoming_recording_packet_t>(0x0f, 0));
  EXPECT_TRUE(wait_for<session_permissions_packet_t>(0x2c, 0));

  // Both stops run in one task on the control thread, and the state is read right afterwards
  // without polling. The second stop has to find the session already ended and do nothing, which
  // is why the stop counter must stay at 1.
  on_control_thread(dispatcher_, [this] {
    session_->stop();
    session_->stop();
  });
  EXPECT_EQ(session_->state(), static_cast<std::uint32_t>(session_ended));
  EXPECT_EQ(stopped_.load(), 1);
}

// Events 1 and 2 are delivered before there is a decision, so the session has to keep them. At the
// start they move to the screen's pointer feature, and event 3, delivered afterwards, must line up
// behind them.
TEST_F(running_session, pointer_events_kept_before_the_start_reach_the_pointer_feature_first) {
  using event_t = pointer_input_feature_t::pointer_event_t;
  // The injector points to this one and the session points to the injector, so the three have to
  // go in the reverse order of their making. The fixture's session would outlive both locals if
  // the test did not reset it at its end.
  platform::test::recording_input_injector_t platform_injector;
  input_injector_t injector(&platform_injector, input_injector_options_t{});
  incoming_session_deps_t d = deps();
  d.injector = &injector;
  build(d);
  // Set ahead of the first event, since the expected list carries 77 as the third value of all
  // three events, the two kept ones included.
  session_->set_peer_id(77);
  session_->deliver_pointer_event(1, 10);
  session_->deliver_pointer_event(2, 20);
  ASSERT_TRUE(host_.send(session_credential_packet_t(
      logon_password, input_only, session_credential_t::whole_profile(input_profile()), false)));
  ASSERT_TRUE(eventually([&] { return session_->started(); }));
  // has_input() is asserted before the third event, so that this one goes to a feature that exists
  // and not into the kept list.
  ASSERT_TRUE(session_->screen()->has_input());
  session_->deliver_pointer_event(3, 30);
  EXPECT_EQ(session_->screen()->pointer_events(),
            (std::vector<event_t>{{1, 10, 77}, {2, 20, 77}, {3, 30, 77}}));
  // The start must have emptied the kept list; an event still in it could be delivered a second
  // time.
  EXPECT_TRUE(session_->take_pending_pointer_events().empty());
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  // Before the injector goes.
  session_.reset();
}

// Stopping the host's end of the link is the only trigger here: no result or stop packet is sent.
// The session has to notice the loss itself, close, and call teardown exactly once.
TEST_F(running_session, a_closed_host_link_closes_the_session_once) {
  std::atomic<int> teardowns{0};
  incoming_session_deps_t d = deps();
  // Captures a local of the test by reference, so the counter must live as long as the session may
  // still call it.
  d.teardown = [&] { ++teardowns; };
  build(d);
  on_control_thread(dispatcher_, [this] { host_.stop(); });
  ASSERT_TRUE(eventually([&] { return teardowns.load() == 1; }));
  EXPECT_TRUE(session_->closed());
  // Nothing is left to tell the host; a later end adds nothing.
  session_->end_session(result_t::from_desk_rt_code(desk_rt_user_close));
  // An empty task used as a barrier: when it returns, work queued on the control thread ahead of
  // it has run, so a second teardown set off by end_session() would already be in the counter.
  on_control_thread(dispatcher_, [] {});
  EXPECT_EQ(teardowns.load(), 1);
}

// A credential that names a profile with an empty name gives the session no permissions to start
// with. It answers the host with an internal error and marks its end as sent.
TEST_F(running_session, a_decision_naming_no_profile_ends_the_session) {
  start(session_credential_t::named_profile(""));
  auto result = wait_for<session_result_packet_t>(0x0b, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->result, result_t::from_tqnet_code(tqnet_internal_error));
  EXPECT_TRUE(session_->end_sent());
}

// Input has to pass the permission check before the desktop is even looked at. The same resolution
// request is therefore sent twice: refused as not allowed while input is off, and failed for want
// of a desktop once the host's update has switched it on.
TEST_F(running_session, feature_requests_follow_the_local_users_permission_updates) {
  // Input is granted only to sessions with the desktop; no capture builds none here.
  start(session_credential_t::whole_profile(input_profile()), 0x21);
  ASSERT_TRUE(eventually([&] { return session_->started(); }));
  // Option requests carry a single 32-bit value, so width and height travel packed into it as two
  // halves.
  const std::int32_t size = session_option_packet_t::two_halves(800, 600);

  // Input allowed by the profile but not switched on by the local user.
  session_->permissions().set_enabled(permission_input, false);
  // An empty profile replaces the one the session started with, and apply_profile() then makes it
  // count. Together with the switch turned off above, neither the profile nor the local user
  // grants input when the request arrives.
  session_->permissions().set_profile(permission_profile_t());
  session_->permissions().apply_profile();
  peer_view_.send(session_option_packet_t(13, size), 3, default_channel);
  auto reply = wait_for<option_reply_packet_t>(0x3f, 0);
  ASSERT_TRUE(reply);
  // The reply names the option it answers, which ties it to the request for 13.
  EXPECT_EQ(reply->option, 13);
  EXPECT_EQ(reply->status, option_not_allowed);

  // The host's update: the local user allowed and switched input on.
  const std::size_t reports = count(0x2c);
  // The update carries both the permission's state bits and the profile's text, because the test
  // has just taken input away on both sides.
  session_permissions_packet_t update(session_permissions_packet_t::kind_changed);
  update.set(permission_input, permission_allowed | permission_enabled | permission_supported);
  update.profile_text = input_profile().to_text();
  ASSERT_TRUE(host_.send(update));
  auto report = wait_for<session_permissions_packet_t>(0x2c, reports);
  ASSERT_TRUE(report);
  ASSERT_NE(report->find(permission_input), nullptr);
  // Checked twice on purpose: in the report sent back to the host and in the session's own table.
  // The two must agree after the update.
  EXPECT_TRUE(permission_state_t(report->find(permission_input)->state).is_active());
  EXPECT_TRUE(session_->permissions().permission_state(permission_input).is_active());

  // Now allowed; without a desktop the resolution can't change.
  peer_view_.send(session_option_packet_t(13, size), 3, default_channel);
  // The refusal is already in the log, so seen is 1 and the wait ends with the second reply.
  // option_failed in place of option_not_allowed shows that the request got past the permission
  // check.
  reply = wait_for<option_reply_packet_t>(0x3f, 1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, option_failed);
  // The system information is not permitted by the profile.
  peer_view_.send(session_option_packet_t(15, 1), 3, default_channel);
  // Request 15 is answered with a packet class of its own, even when it is refused, so the wait is
  // for 0x1e and not for an option reply.
  auto info = wait_for<system_info_packet_t>(0x1e, 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, system_info_packet_t::status_not_permitted);
}

// The peer's request 18 (its decoder starts over) has the session's
// sound sender send the stream's start with its next generation.
TEST_F(running_session, the_peers_audio_reset_starts_the_sound_stream_over) {
  // The fixture does not log this class, and it has to be hooked up before the session can send
  // one.
  test::log_peer<feature_control_packet_t>(peer_view_, log_);
  base::event_dispatcher_t audio_dispatcher(1);
  audio_dispatcher.start();
  {
    // The capture runs on a dispatcher of its own. The inner block makes it go before
    // audio_dispatcher is stopped, and the session, which holds its address, is freed inside the
    // block as well.
    audio_capture_t capture(&audio_dispatcher, 2);
    incoming_session_deps_t d = deps();
    d.audio_device = &capture;
    build(d);
    ASSERT_TRUE(host_.send(session_credential_packet_t(
        logon_password, 0x21, session_credential_t::whole_profile(input_profile()), false)));
    ASSERT_TRUE(eventually([&] { return session_->started(); }));
    // The profile sent above grants input only, so audio is allowed here by hand. The supported
    // set is worked out first and the allowance follows; with both done the session has the sender
    // that request 18 acts on.
    session_->permissions().compute_supported();
    session_->permissions().allow_audio(true);
    ASSERT_TRUE(session_->has_audio_sender());
    peer_view_.send(session_option_packet_t(18, 0), 3, default_channel);
    const auto start = wait_for<feature_control_packet_t>(0x43, 0);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->command, audio_sender_t::audio_stream_kind);
    EXPECT_EQ(start->channel, 0u);
    EXPECT_EQ(start->value, audio_sender_t::flag_start);
    // The order matters: the session stops and is freed first, as its sender uses the capture,
    // then the capture stops on its own dispatcher, and the dispatcher itself goes last.
    base::test::on_control_thread(dispatcher_, [this] { session_->stop(); });
    session_.reset();
    base::test::on_control_thread(audio_dispatcher, [&] { capture.stop(); });
  }
  audio_dispatcher.stop();
}

// The peer's audio request (kind 2) starts the sound only while the transmit
// mode lets audio go: the mode turned to 0 (or 3 without the device) after
// audio was allowed keeps it off.
TEST_F(running_session, the_peers_audio_request_follows_the_transmit_mode) {
  base::event_dispatcher_t audio_dispatcher(1);
  audio_dispatcher.start();
  {
    audio_capture_t capture(&audio_dispatcher, 2);
    incoming_session_deps_t d = deps();
    d.audio_device = &capture;
    build(d);
    permission_profile_t profile = input_profile();
    profile.set_permission(permission_audio, 1);
    ASSERT_TRUE(host_.send(session_credential_packet_t(
        logon_password, 0x21, session_credential_t::whole_profile(profile), false)));
    ASSERT_TRUE(eventually([&] { return session_->started(); }));
    // Leaves the session with a running sender before the table begins, so that the first step, a
    // request to stop, has something to end.
    session_->permissions().compute_supported();
    session_->permissions().allow_audio(true);
    ASSERT_TRUE(session_->has_audio_sender());
    struct step_t {
      const char* mode;
      const char* device_state;
      std::int32_t value;
      bool sending;
    };
    // The steps build on each other. The first turns the sound off; mode 0, and mode 3 with device
    // state 0, then keep it off although value 1 asks for it. Mode 3 with device state 1 starts
    // it. The fifth step turns it off again, so that the sixth shows mode 2 starting it and not
    // merely leaving it on.
    const step_t steps[] = {
        {"2", "1", 0, false}, {"0", "1", 1, false}, {"3", "0", 1, false},
        {"3", "1", 1, true},  {"2", "1", 0, false}, {"2", "1", 1, true},
    };
    // Grows by one for each step: only request 20 is expected to bring an option reply, request 2
    // shows its effect through the sender alone.
    std::size_t replies = 0;
    for (const step_t& step : steps) {
      // Both settings are written before the request goes out, because the session is expected to
      // judge the request by the mode in force when it is handled.
      settings_.put("tq.audio.transmit_mode", step.mode);
      settings_.put("tq.audio.transmit_device_state", step.device_state);
      peer_view_.send(session_option_packet_t(2, step.value), 3, default_channel);
      // Requests are handled in order: once the answer to the one behind it
      // is here, this one is done.
      peer_view_.send(session_option_packet_t(20, 0), 3, default_channel);
      ASSERT_TRUE(wait_for<option_reply_packet_t>(0x3f, replies++));
      EXPECT_EQ(session_->has_audio_sender(), step.sending)
          << step.mode << "/" << step.device_state << " " << step.value;
    }
    base::test::on_control_thread(dispatcher_, [this] { session_->stop(); });
    session_.reset();
    base::test::on_control_thread(audio_dispatcher, [&] { capture.stop(); });
  }
  audio_dispatcher.stop();
}

// The host's state change message makes the session report who the local user is and what it can
// do. With the connect feature switched off in the settings, the switch-sides bit must be missing
// from that report.
TEST_F(running_session, the_capability_report_names_the_local_user_and_the_gated_set) {
  settings_.put("tq.features.connect", "false");
  start(session_credential_t::whole_profile(input_profile()));
  ASSERT_TRUE(eventually([&] { return session_->started(); }));
  ASSERT_TRUE(
      host_.send(session_permissions_packet_t(session_permissions_packet_t::kind_state_change)));
  auto report = wait_for<session_packet_0c_t>(0x0c, 0);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->identity.client_id, 77u);
  EXPECT_STREQ(report->identity.alias.c_str(), "me");
  EXPECT_EQ(report->capabilities.bits & capability_switch_sides, 0u);
  // What was reported is also kept as the session's own capabilities, so the host and the session
  // work from the same set.
  EXPECT_EQ(session_->facts().own_caps.bits, report->capabilities.bits);
}

// Sends the host's requests one after another over one link to one session: invitation tokens, VPN
// addresses and their stop, VPN requests, the switch-sides action and the display list. Those with
// an answer are checked by packet, the others by the state or the callback they touch.
TEST_F(running_session, the_hosts_requests_get_their_answers) {
  std::atomic<int> vpn_requests{0};
  // Counts on_vpn_stopped, which takes no session, unlike on_vpn_request. Only the packet with
  // state_stopped may raise it.
  std::atomic<int> vpn_stops{0};
  incoming_session_deps_t d = deps();
  d.on_vpn_request = [&](incoming_session_t&) { ++vpn_requests; };
  d.on_vpn_stopped = [&] { ++vpn_stops; };
  build(d);
  // Invitation tokens: the application's answer goes back with the token.
  struct token_case_t {
    const char* token;
    bool valid;
  };
  const token_case_t tokens[] = {{"good", true}, {"bad!", false}};
  for (std::size_t i = 0; i < std::size(tokens); ++i) {
    // Exactly four bytes are copied, without the literal's closing zero, as the validity check
    // wants a size of 4.
    const base::auto_blob_t token(reinterpret_cast<const std::uint8_t*>(tokens[i].token), 4);
    ASSERT_TRUE(host_.send(invitation_check_packet_t(token)));
    // The index serves as the number of replies already seen: case 0 waits for the first reply,
    // case 1 for the second.
    auto answer = wait_for<invitation_check_reply_packet_t>(0x61, i);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->valid, tokens[i].valid) << tokens[i].token;
    // The token comes back whole even when it was judged invalid.
    EXPECT_EQ(answer->token.size(), 4u);
  }

  // VPN: the running link's addresses, then the stop clears them.
  base::ip_address_t local;
  base::ip_address_t remote;
  ASSERT_TRUE(local.parse("10.1.0.1"));
  ASSERT_TRUE(remote.parse("10.1.0.2"));
  ASSERT_TRUE(host_.send(vpn_packet_44_t(local, remote)));
  // The state is set first, the facts just after it: each is waited for.
  ASSERT_TRUE(eventually([&] { return session_->vpn_state().addresses_known(); }));
  EXPECT_STREQ(session_->first_vpn_address().c_str(), "10.1.0.1");
  EXPECT_STREQ(session_->second_vpn_address().c_str(), "10.1.0.2");
  EXPECT_TRUE(eventually([&] { return session_->facts().vpn_addresses_known; }));
  ASSERT_TRUE(host_.send(vpn_packet_44_t(vpn_packet_44_t::state_stopped, 0, false)));
  ASSERT_TRUE(eventually([&] { return !session_->vpn_state().addresses_known(); }));
  EXPECT_TRUE(eventually([&] { return vpn_stops.load() == 1; }));
  // Read without polling: the facts are expected to be cleared by the time the stop callback has
  // been counted.
  EXPECT_FALSE(session_->facts().vpn_addresses_known);
  EXPECT_EQ(vpn_stops.load(), 1);
  // A VPN request goes to the application, whatever its kind.
  ASSERT_TRUE(host_.send(vpn_address_packet_t(vpn_address_packet_t::kind_starting_reply)));
  ASSERT_TRUE(host_.send(vpn_address_packet_t(vpn_address_packet_t::kind_auto)));
  // Two kinds were sent and both must arrive, hence a count of 2.
  EXPECT_TRUE(eventually([&] { return vpn_requests.load() == 2; }));

  // The switch-sides action, and the display list asked for by the recording service.
  ASSERT_TRUE(host_.send(session_action_packet_t(session_action_packet_t::kind_switch_sides_2)));
  EXPECT_TRUE(eventually([&] { return session_->action4_requested(); }));
  ASSERT_TRUE(host_.send(screen_recording_packet_t(7)));
  auto displays = wait_for<screen_recording_packet_t>(0x7b, 0);
  ASSERT_TRUE(displays);
  EXPECT_EQ(displays->kind(), 6);
}

// Each case sends a ticket, or none, and then the same valid credential. Only the ticket accepted
// by check_ticket lets the decision start the session; the other two must end with the
// closed-by-user result and never start.
TEST_F(running_session, only_the_announced_ticket_opens_the_session) {
  const std::vector<std::uint8_t> secret(session_secret_size, 0x5a);
  std::vector<std::uint8_t> wrong = secret;
  // Flips the lowest bit of one byte, 0x5a to 0x5b, and keeps the length, so the size check passes
  // and only the comparison of the content can refuse it.
  wrong[31] ^= 1;
  struct case_t {
    const char* title;
    std::vector<std::uint8_t> ticket;  // empty: none sent before the decision
    bool opens;
  };
  const case_t cases[] = {{"the announced secret", secret, true},
                          {"a secret one bit off", wrong, false},
                          {"a decision before any ticket", {}, false}};
  // Held by pointer, so that an endpoint or log keeps its address when the vectors grow; the
  // session and the log handlers go on using those addresses. Both vectors live until the test
  // ends, past the case that added to them.
  std::vector<std::unique_ptr<ipc_endpoint_t>> links;
  std::vector<std::unique_ptr<test::host_log_t>> logs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const case_t& c = cases[i];
    // A fresh link per case; the first is the fixture's.
    ipc_endpoint_t* link = &host_;
    test::host_log_t* log = &log_;
    if (i > 0) {
      // The session of the case before is stopped on the control thread before a new link is
      // connected and another session takes its place.
      on_control_thread(dispatcher_, [this] { session_->stop(); });
      links.push_back(std::make_unique<ipc_endpoint_t>(&dispatcher_, &wake_));
      logs.push_back(std::make_unique<test::host_log_t>());
      link = links.back().get();
      log = logs.back().get();
      test::log_on<session_result_packet_t>(*link, *log);
      // Both ends of the link live in this process, so its own id is given for each of them.
      const base::upid_t self(base::current_pid());
      ASSERT_TRUE(link->connect(scope_, self, self));
      on_control_thread(dispatcher_, [link] { link->start(); });
    }
    incoming_session_deps_t d = deps();
    // The id and the size are compared before the bytes, so a shorter ticket is refused without
    // being read past its end. The callback refers to `secret`, which is declared outside the loop
    // and outlives the sessions' use of it.
    d.check_ticket = [&](std::uint32_t id, const base::auto_blob_t& presented) {
      return id == 9 && presented.size() == secret.size() &&
             std::memcmp(presented.data(), secret.data(), secret.size()) == 0;
    };
    // The new session is made first and the assignment then frees the old, stopped one, both on
    // the control thread.
    on_control_thread(dispatcher_, [&] { session_ = std::make_unique<incoming_session_t>(d); });
    if (!c.ticket.empty()) {
      ASSERT_TRUE(link->send(session_ticket_packet_t(
          9, base::auto_blob_t(c.ticket.data(), static_cast<std::uint32_t>(c.ticket.size())))));
    }
    // Goes over the same link as the ticket and after it, so the ticket has been dealt with when
    // the decision arrives.
    ASSERT_TRUE(link->send(session_credential_packet_t(
        logon_password, input_only, session_credential_t::whole_profile(input_profile()), false)));
    if (c.opens) {
      // A second ticket changes nothing.
      ASSERT_TRUE(link->send(session_ticket_packet_t(9, base::auto_blob_t())));
      EXPECT_TRUE(eventually([&] { return session_->started(); })) << c.title;
      EXPECT_TRUE(session_->ticket_accepted());
      EXPECT_FALSE(session_->end_sent()) << c.title;
    } else {
      // wait_for() looks only into the fixture's log_, while later cases have logs of their own,
      // so this polls the log of the case directly.
      ASSERT_TRUE(eventually([&] { return bool(log->get<session_result_packet_t>(0x0b)); }))
          << c.title;
      EXPECT_EQ(log->get<session_result_packet_t>(0x0b)->result,
                result_t::from_tqnet_code(tqnet_closed_user))
          << c.title;
      EXPECT_FALSE(session_->started()) << c.title;
    }
  }
  // The session stops before the extra links do, as the last case's session was talking over one
  // of them.
  on_control_thread(dispatcher_, [&] {
    session_->stop();
    for (auto& link : links) link->stop();
  });
}

// What a session's acceptor reports to: an accept window's parts.
struct accept_window_t {
  // The function returned refers to this window, and each acceptor holds the addresses of its
  // members. The window must therefore outlive the session and the acceptors, which is why tests
  // declare it first and stop the session before it goes.
  std::function<std::shared_ptr<session_acceptor_t>(incoming_session_t&)> maker() {
    return [this](incoming_session_t& session) {
      acceptor_env_t env;
      env.settings = &chat_settings;
      env.texts = &texts;
      env.main_loop = &main_loop;
      // Answers yes on whichever thread asks, since no test here runs main_loop.
      env.on_main_thread = [] { return true; };
      // Shared, because a test may hold on to the acceptor after the session has let go of it.
      return std::shared_ptr<session_acceptor_t>(new session_acceptor_t(env, &session, &listener));
    };
  }
  test::chat_texts_t texts;
  test::chat_settings_t chat_settings{""};
  base::msg_loop_t main_loop;
  test::recording_acceptor_listener_t listener;
};

// Packets go in from the host and the peer, and the window's listener must hear of each. After
// that the chat is used in the other direction, and finally the session ends while the test still
// holds the acceptor.
TEST_F(running_session, the_accept_window_hears_what_the_session_learns) {
  accept_window_t window;
  test::recording_acceptor_listener_t& listener = window.listener;
  test::log_peer<session_packet_1b_t>(peer_view_, log_);
  incoming_session_deps_t d = deps();
  d.make_acceptor = window.maker();
  build(d);
  ASSERT_TRUE(send_start_message(0x21));
  // With a window the session asks the host for the permissions.
  auto request = wait_for<session_permissions_packet_t>(0x2c, 0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, session_permissions_packet_t::kind_changed);
  // Not polled: the permissions request seen above is sent once the start message has been taken
  // in, and the acceptor has to exist by then.
  ASSERT_TRUE(session_->acceptor());
  const std::uint8_t identity[] = {0xab};
  ASSERT_TRUE(
      host_.send(peer_connection_packet_t(2, false, "AES", base::auto_blob_t(identity, 1))));
  ASSERT_TRUE(host_.send(session_credential_packet_t(
      logon_password, 0x21, session_credential_t::whole_profile(input_profile()), true)));
  ASSERT_TRUE(eventually([&] { return session_->started(); }));
  peer_view_.send(session_packet_1b_t("hello"), 5, default_channel);
  peer_view_.send(session_packet_14_b_t(3, true), 1, default_channel);
  // The window's refresh comes with the 1 Hz tick.
  // The decision's profile is the one the window shows.
  for (const char* call : {"type 1", "encryption", "granted", "switch 1", "selected test", "chat 1",
                           "peer 1", "tick"}) {
    // Each call is waited for by itself and looked up anywhere in the record, so the list's order
    // says nothing about the order of arrival.
    EXPECT_TRUE(eventually([&] { return listener.has(call); })) << call;
  }
  ASSERT_EQ(session_->acceptor()->chat_messages().size(), 1u);
  // A line typed into the window's chat goes to the peer and stays beside the peer's.
  session_->acceptor()->send_chat_message("typed here");
  auto typed = wait_for<session_packet_1b_t>(0x1b, 0);
  ASSERT_TRUE(typed);
  EXPECT_STREQ(typed->text.c_str(), "typed here");
  EXPECT_EQ(session_->acceptor()->chat_messages().size(), 2u);
  // A reference of the test's own: the stop below makes the session drop its acceptor, and the
  // checks after it need the object alive.
  std::shared_ptr<session_acceptor_t> acceptor = session_->acceptor();
  EXPECT_EQ(acceptor->session(), session_.get());
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  EXPECT_FALSE(session_->acceptor());
  // The acceptor learns of the end even though the session has let go of it, and its link back to
  // the session is cleared.
  EXPECT_EQ(acceptor->state(), session_acceptor_t::state_ended);
  // The window keeps its acceptor past the session: nothing reaches the session from it.
  EXPECT_EQ(acceptor->session(), nullptr);
  EXPECT_FALSE(acceptor->with_commands([](i_accept_commands_t&) {}));
}

// The window's chat line of a started VPN reads the addresses back from the
// session: the state change must not hold the VPN state's lock meanwhile,
// or the control thread stops for good.
TEST_F(running_session, the_accept_window_shows_the_vpn_addresses_and_the_session_goes_on) {
  // The start and the stop of the VPN are sent back to back, so that the window's line for the
  // first is written while the second is already on its way.
  accept_window_t window;
  incoming_session_deps_t d = deps();
  d.make_acceptor = window.maker();
  build(d);
  ASSERT_TRUE(send_start_message(0x21));
  ASSERT_TRUE(eventually([&] { return session_->acceptor() != nullptr; }));
  base::ip_address_t server_end;
  base::ip_address_t client_end;
  ASSERT_TRUE(server_end.parse("172.18.0.1"));
  ASSERT_TRUE(client_end.parse("172.18.0.2"));
  ASSERT_TRUE(host_.send(vpn_packet_44_t(server_end, client_end)));
  ASSERT_TRUE(host_.send(vpn_packet_44_t(vpn_packet_44_t::state_stopped, 0, true)));
  // Both reached the window, and a later request still gets its answer.
  const base::auto_blob_t token(reinterpret_cast<const std::uint8_t*>("tok!"), 4);
  ASSERT_TRUE(host_.send(invitation_check_packet_t(token)));
  // Comes over the same link behind the two VPN packets, so an answer proves that the control
  // thread got through both. "tok!" is not a valid token; only the arrival of the reply counts
  // here.
  EXPECT_TRUE(wait_for<invitation_check_reply_packet_t>(0x61, 0));
  std::shared_ptr<session_acceptor_t> acceptor = session_->acceptor();
  ASSERT_TRUE(acceptor);
  std::vector<std::string> lines;
  // The messages are copied on the control thread, where the session's packets are handled, so the
  // list cannot change while it is read.
  on_control_thread(dispatcher_, [&] {
    for (const auto& message : acceptor->chat_messages()) lines.push_back(message->text.c_str());
  });
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 is a test for a prefix: it gives 0 when the line begins with the text
  // and npos otherwise. What follows the addresses is left open.
  EXPECT_EQ(lines[0].rfind("VPN 172.18.0.1 - 172.18.0.2", 0), 0u) << lines[0];
  on_control_thread(dispatcher_, [this] { session_->stop(); });
}

// The settings' profiles: their names in order, and which are shown in the
// accept window. Any other name loads as a built-in profile would.
class listed_profiles_t final : public i_profile_source_t {
 public:
  // Starts from a default profile, so nothing of the caller's old value remains. The accept window
  // flag is overwritten only for a listed name. It returns true for unlisted names as well, which
  // lets rows expect "_scam_protection" or "_assist" without listing them.
  bool load(const base::string_t& name, permission_profile_t& out) override {
    out = permission_profile_t();
    out.name = name;
    for (const auto& [listed, shown] : profiles) {
      if (listed == name.c_str()) out.show_in_accept_window = shown ? 1 : 0;
    }
    return true;
  }
  // Keeps the order of the list, which matters twice: the offered names are compared in order, and
  // the first suitable one becomes the selected one.
  std::vector<base::string_t> display_names() override {
    std::vector<base::string_t> names;
    for (const auto& entry : profiles) names.emplace_back(entry.first.c_str());
    return names;
  }
  std::vector<std::pair<std::string, bool>> profiles;
};

// The profiles, the scam mark and the request flags are the input of a row; `offered` and
// `selected` are what the window must be told. The name also becomes part of the test's name.
struct offered_profiles_row_t {
  const char* name;
  bool scam;
  std::vector<std::pair<std::string, bool>> profiles;
  std::vector<std::string> offered;
  std::string selected;
  std::uint32_t request_flags = 0;  // of the start message; bit 0 a support request
  // Found by googletest when it prints a parameter, so a failure shows the row's name and not a
  // dump of the struct.
  friend void PrintTo(const offered_profiles_row_t& row, std::ostream* out) { *out << row.name; }
};

// One session per row: the test's host link takes one session.
class offered_profiles : public running_session,
                         public ::testing::WithParamInterface<offered_profiles_row_t> {};

// The start message brings the acceptor into being, and the host's permissions message then has
// the profiles offered. The list and the preselected name are read from what the listener was
// told.
TEST_P(offered_profiles, the_accept_window_is_offered_the_settings_profiles) {
  const offered_profiles_row_t& row = GetParam();
  accept_window_t window;
  test::recording_acceptor_listener_t& listener = window.listener;
  listed_profiles_t profiles;
  profiles.profiles = row.profiles;
  incoming_session_deps_t d = deps();
  d.profiles = &profiles;
  d.make_acceptor = window.maker();
  build(d);
  user_identity_t peer;
  peer.client_id = 4242;
  // Built by hand, because the row decides the scam warning, the request flags and the text that
  // goes with a request.
  ASSERT_TRUE(host_.send(session_start_packet_t(
      peer, capabilities_t(), 0x21,
      tqnet::connection_flags_t(row.scam ? tqnet::connection_flags_t::scam_warning : 0),
      tqnet::feature_word_t(), row.request_flags, row.request_flags != 0 ? "support" : "",
      string_map_t())));
  ASSERT_TRUE(eventually([&] { return session_->acceptor() != nullptr; }));
  ASSERT_TRUE(
      host_.send(session_permissions_packet_t(session_permissions_packet_t::kind_state_change)));
  EXPECT_TRUE(eventually([&] { return listener.has("selected " + row.selected); }));
  // Read once the selection has been heard: the names are expected to be with the listener by
  // then.
  EXPECT_EQ(listener.last_profile_names(), row.offered);
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  // Before the profiles and the window's parts go.
  session_.reset();
}

// In first_shown "_screen_sharing" beats "Team", which is shown too but comes later. In none_shown
// the first listed name wins, "Team" and not "_default". With an empty list "_default" is selected
// though nothing is offered. The scam row drops "_screen_sharing" from the offer despite its flag,
// and the assist row selects "_assist" over a profile that is shown.
INSTANTIATE_TEST_SUITE_P(
    rows, offered_profiles,
    ::testing::Values(
        // The first one shown in the accept window.
        offered_profiles_row_t{"first_shown",
                               false,
                               {{"_default", false}, {"_screen_sharing", true}, {"Team", true}},
                               {"_default", "_screen_sharing", "Team"},
                               "_screen_sharing"},
        offered_profiles_row_t{"none_shown",
                               false,
                               {{"Team", false}, {"_default", false}},
                               {"Team", "_default"},
                               "Team"},
        offered_profiles_row_t{"none_listed", false, {}, {}, "_default"},
        // A suspected scam is offered no screen sharing.
        offered_profiles_row_t{"scam",
                               true,
                               {{"_default", false}, {"_screen_sharing", true}},
                               {"_default"},
                               "_scam_protection"},
        // A support request is an assist session.
        offered_profiles_row_t{"assist",
                               false,
                               {{"_default", false}, {"_screen_sharing", true}},
                               {"_default", "_screen_sharing"},
                               "_assist",
                               1}),
    [](const ::testing::TestParamInfo<offered_profiles_row_t>& info) {
      // googletest takes only letters, digits and underscores in these names and wants them
      // unique, so row names must keep to that.
      return std::string(info.param.name);
    });

// One session per row: whether the user had accepted when the session ended.
class window_end_result : public running_session, public ::testing::WithParamInterface<bool> {};

// The same quit packet ends the session in both rows. Only the point it had reached differs:
// started after the user's decision, or still waiting for one.
TEST_P(window_end_result, the_accept_window_learns_how_the_session_ended) {
  const bool accepted = GetParam();
  accept_window_t window;
  test::recording_acceptor_listener_t& listener = window.listener;
  incoming_session_deps_t d = deps();
  d.make_acceptor = window.maker();
  build(d);
  ASSERT_TRUE(send_start_message(0x21));
  ASSERT_TRUE(eventually([&] { return session_->acceptor() != nullptr; }));
  if (accepted) {
    ASSERT_TRUE(host_.send(session_credential_packet_t(
        logon_password, 0x21, session_credential_t::whole_profile(input_profile()), true)));
    ASSERT_TRUE(eventually([&] { return session_->started(); }));
  }
  std::shared_ptr<session_acceptor_t> acceptor = session_->acceptor();
  if (!accepted) {
    // The permissions' answer brings the request before the user.
    ASSERT_TRUE(
        host_.send(session_permissions_packet_t(session_permissions_packet_t::kind_state_change)));
    // Pending is waited for before the end is sent, so that the end surely meets an open request
    // and not one still being prepared.
    EXPECT_TRUE(eventually([&] { return acceptor->state() == session_acceptor_t::state_pending; }));
  }
  ASSERT_TRUE(host_.send(session_result_packet_t(result_t::from_desk_rt_code(desk_rt_quit))));
  // A request the user never answered was refused; a running one closed.
  const char* expected = accepted ? "end 5/4" : "end 5/6";
  EXPECT_TRUE(eventually([&] { return listener.has(expected); })) << expected;
  // The second number in the listener's text and the acceptor's stored code are the same value: 4
  // for the running session, 6 for the unanswered one.
  EXPECT_EQ(acceptor->end_result().code, accepted ? 4u : 6u);
  on_control_thread(dispatcher_, [this] { session_->stop(); });
}

// Bool() yields false and true, which the name function turns into "pending" and "running".
INSTANTIATE_TEST_SUITE_P(rows, window_end_result, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "running" : "pending");
                         });

// With accept windows turned off no acceptor is made, yet the start message must still lead to the
// same permissions request and leave the peer's identity in the session's facts.
TEST_F(running_session, without_accept_windows_the_start_message_still_asks_for_the_permissions) {
  incoming_session_deps_t d = deps();
  d.without_accept_window = true;
  build(d);
  ASSERT_TRUE(send_start_message(0x21));
  auto request = wait_for<session_permissions_packet_t>(0x2c, 0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, session_permissions_packet_t::kind_changed);
  EXPECT_FALSE(session_->acceptor());
  EXPECT_EQ(session_->facts().peer_user.client_id, 4242u);
}

// start_later makes the session stop short at the built state and wait for its own timer, half a
// second here (500,000 microseconds). That leaves the test time to see the waiting state and to
// try a start in between.
TEST_F(running_session, a_deferred_start_runs_when_its_timer_fires) {
  incoming_session_deps_t d = deps();
  d.start_answer = [] { return std::int32_t{start_later}; };
  d.start_deferral_us = 500'000;
  build(d);
  ASSERT_TRUE(host_.send(session_credential_packet_t(
      logon_password, input_only, session_credential_t::whole_profile(input_profile()), false)));
  ASSERT_TRUE(eventually([&] { return session_->state() == session_built; }));
  EXPECT_FALSE(session_->started());
  // A start asked for meanwhile does nothing; the timer's does.
  on_control_thread(dispatcher_, [this] { session_->start(); });
  EXPECT_FALSE(session_->started());
  EXPECT_TRUE(eventually([&] { return running(); }));
  EXPECT_EQ(session_->state(), static_cast<std::uint32_t>(session_running));
  // One start in total: the early request was dropped, not added to the timer's.
  EXPECT_EQ(started_.load(), 1);
}

TEST_F(running_session, a_local_recording_session_starts_unasked_and_takes_requests_from_the_host) {
  incoming_session_deps_t d = deps();
  int asked = 0;
  // If the session did ask, it would be told to wait and the count would rise. The test expects a
  // start with the count still at 0.
  d.start_answer = [&] {
    ++asked;
    return std::int32_t{start_later};
  };
  build(d);
  // 0x100 together with 0x20, the bit of input_only. With these flags the session starts without
  // consulting start_answer.
  constexpr std::uint32_t recording_input = 0x120;
  ASSERT_TRUE(host_.send(
      session_credential_packet_t(logon_password, recording_input,
                                  session_credential_t::whole_profile(input_profile()), false)));
  ASSERT_TRUE(eventually([&] { return session_->started(); }));
  EXPECT_EQ(asked, 0);
  // The feature request comes over the host's own link, the answer goes on the channel.
  ASSERT_TRUE(host_.send(session_option_packet_t(15, 1)));
  // The request went in at the host's end, but this class is logged at the peer's, so finding it
  // shows which way the answer took.
  EXPECT_TRUE(wait_for<system_info_packet_t>(0x1e, 0));
}

// Runs the same stroke with the permission and without it, and a pointer move in both states as
// well as in the middle of a shape. The overlay's record shows which calls got through.
TEST_F(running_session, whiteboard_packets_reach_the_overlay_only_with_the_permission) {
  // Writes down each drawing call as a line of text. The session calls it on the control thread
  // while the test collects from its own, hence the lock around the list.
  struct overlay_t : i_whiteboard_overlay_t {
    bool busy() override { return drawing; }
    void draw(std::uint8_t tool, std::uint32_t value, const base::point_t& at) override {
      add("draw " + std::to_string(tool) + " " + std::to_string(value) + " " +
          std::to_string(at.x) + "," + std::to_string(at.y));
    }
    void pointer(const base::point_t&) override { add("pointer"); }
    void line(const base::point_t& to) override {
      add("line " + std::to_string(to.x) + "," + std::to_string(to.y));
    }
    void stroke_end() override { add("end"); }
    void commit() override { add("commit"); }
    void clear() override { add("clear"); }
    void add(const std::string& call) {
      std::lock_guard<std::mutex> guard(lock);
      calls.push_back(call);
    }
    std::vector<std::string> take() {
      std::lock_guard<std::mutex> guard(lock);
      // Hands out the record and leaves an empty one, so each comparison sees only the calls made
      // since the one before.
      return std::exchange(calls, {});
    }
    std::mutex lock;
    std::vector<std::string> calls;
    // What busy() answers. The test sets it to pretend that a shape is being drawn.
    std::atomic<bool> drawing{false};
  } overlay;
  incoming_session_deps_t d = deps();
  d.whiteboard = &overlay;
  build(d);
  permission_profile_t profile = input_profile();
  profile.set_permission(permission_whiteboard, 1);
  ASSERT_TRUE(host_.send(session_credential_packet_t(
      logon_password, 0x21, session_credential_t::whole_profile(profile), false)));
  ASSERT_TRUE(eventually([&] { return session_->started(); }));
  // Choosing a tool makes no call by itself: it shows up as the 3 in "draw 3 7 10,20", followed by
  // the start packet's 7 and its point. The two stroke ends account for the calls from the line to
  // the last commit, and tool 10 gives the clear.
  const auto stroke = [&] {
    peer_view_.send(whiteboard_tool_packet_t(dt_rect), 3, default_channel);
    peer_view_.send(whiteboard_stroke_start_packet_t(7, 10, 20), 3, default_channel);
    peer_view_.send(whiteboard_stroke_end_packet_t(30, 40, false), 3, default_channel);
    peer_view_.send(whiteboard_stroke_end_packet_t(30, 40, true), 3, default_channel);
    peer_view_.send(whiteboard_tool_packet_t(static_cast<wb_draw_type_t>(10)), 3, default_channel);
    // A round trip on the control thread behind the posted handlers.
    peer_view_.send(session_option_packet_t(15, 1), 3, default_channel);
  };
  stroke();
  ASSERT_TRUE(wait_for<system_info_packet_t>(0x1e, 0));
  // The reply to request 15 shows that the packets before it were taken in, and the empty task
  // then lets handlers still queued on the control thread finish. Only after both is the record
  // complete.
  on_control_thread(dispatcher_, [] {});
  EXPECT_EQ(overlay.take(), (std::vector<std::string>{"draw 3 7 10,20", "line 30,40", "commit",
                                                      "end", "commit", "clear"}));
  // The pointer feature's pointer too.
  const auto point = [&] {
    on_control_thread(dispatcher_, [&] { session_->whiteboard_pointer(base::point_t{5, 6}); });
  };
  point();
  EXPECT_EQ(overlay.take(), (std::vector<std::string>{"pointer"}));
  // Withdrawn while a shape is drawn: the pointer's next move ends it.
  overlay.drawing = true;
  session_->permissions().set_permission(permission_whiteboard, false);
  point();
  // While the overlay is busy, the first move after the withdrawal draws the line to its own
  // point, 5,6, in place of a "pointer" call.
  EXPECT_EQ(overlay.take(), (std::vector<std::string>{"line 5,6"}));
  overlay.drawing = false;
  // Without the permission only the releases reach the overlay: they end
  // whatever shape was begun.
  stroke();
  // The first stroke already left one system information reply in the log, so this waits for the
  // second.
  ASSERT_TRUE(wait_for<system_info_packet_t>(0x1e, 1));
  point();
  on_control_thread(dispatcher_, [] {});
  // Compared with the permitted run, the draw, the clear and the pointer are gone. The line, the
  // end and the commits remain, so a shape begun before the withdrawal is not left open.
  EXPECT_EQ(overlay.take(), (std::vector<std::string>{"line 30,40", "commit", "end", "commit"}));
}

}  // namespace
}  // namespace app
