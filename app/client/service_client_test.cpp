/*
 * Runs the client against a scripted service and checks both directions: which packets its
 * requests write, and what its listeners hear when the service answers. The fixture builds
 * provider, client and link from given settings; the service end keeps what arrives, in order, and
 * hearer_t turns calls into lines of text. Answers come in on other threads, so the tests wait on
 * counters before they compare. The link has to go before the client, whose handlers it calls.
 */
#include "app/client/service_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/client/service_link_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "config/store/text_layer.h"
#include "platform/console_user.h"

namespace app {
namespace {

using base::test::counter_t;

// A provider whose built-in layer holds `settings` ("key=value" lines).
std::unique_ptr<config::tncl_config_provider_t> make_provider(const std::string& settings) {
  auto provider = std::make_unique<config::tncl_config_provider_t>();
  provider->add_layer(1, std::make_unique<config::config_text_layer_t>(
                             settings.c_str(), static_cast<std::uint32_t>(settings.size())));
  return provider;
}

// Supplies what the derived application object has to provide. The endpoint and the namespace are
// not owned and are open to the tests, so one can take the link away in the middle of a run by
// setting null.
class test_client_t : public service_client_t {
 public:
  using service_client_t::service_client_t;
  ~test_client_t() override = default;

  ipc_endpoint_t* endpoint = nullptr;
  ipc_namespace_t* ns = nullptr;
  // Guards network_results, which an endpoint worker fills while the test thread reads it.
  std::mutex lock;
  std::vector<result_t> network_results;

 protected:
  ipc_namespace_t* ipc_namespace() override { return ns; }
  ipc_endpoint_t* ipc_endpoint() override { return endpoint; }
  void on_network_result(const result_t& result) override {
    // The client's network mutex is already held here. A test must therefore not call
    // network_status while it holds `lock`, or the two would be taken in opposite orders.
    std::lock_guard<std::mutex> guard(lock);
    network_results.push_back(result);
  }
};

// Every listener and callback at once, noting what it heard as text lines.
class hearer_t : public i_notice_listener_t,
                 public i_peer_listener_t,
                 public i_online_status_listener_t,
                 public i_server_time_callback_t,
                 public i_request_callback_t,
                 public i_network_status_listener_t {
 public:
  void on_notice(const base::string_t& first, const base::string_t& second, std::uint8_t kind,
                 std::uint32_t value) override {
    // Counts the call and then throws before a line is written, so such a notice shows in wait_for
    // but not in lines.
    if (first == base::string_t("throw")) {
      heard_.bump();
      throw std::runtime_error("listener failed");
    }
    // Runs before the note, so once wait_for has seen this notice, what the hook wrote is
    // complete.
    if (on_notice_hook) on_notice_hook();
    note("notice " + std::string(first.c_str()) + " " + second.c_str() + " " +
         std::to_string(kind) + " " + std::to_string(value));
  }
  void on_peer(const result_t& result, const tqnet::peer_info_t& peer,
               const tqnet::net_address_t&) override {
    note("peer " + std::to_string(result.code) + " " + std::to_string(peer.client_id));
  }
  void on_alias(const result_t& result, const base::string_t& alias) override {
    note("alias " + std::to_string(result.code) + " " + alias.c_str());
  }
  void on_online_status(const result_t& result,
                        const std::vector<online_state_t>& states) override {
    // One line for the whole answer, states in the order given: success with clients 5 and 7 in
    // state 3 reads "online 1 5:3 7:3".
    std::string line = "online " + std::to_string(result.code);
    for (const online_state_t& s : states)
      line += " " + std::to_string(s.client_id) + ":" + std::to_string(s.state);
    note(line);
  }
  void on_refresh() override { note("refresh"); }
  void on_server_time(std::uint64_t time) override { note("time " + std::to_string(time)); }
  void on_request_done() override { note("done"); }
  void on_network_status(const tqnet::connect_state_t& state) override {
    note("network " + std::to_string(state.state));
  }

  // Returns a copy made under the lock, so a test can compare it while a worker is still adding.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // `n` counts from the hearer's creation, not from the last wait, and includes notices that
  // threw.
  bool wait_for(int n) { return heard_.wait_for(n); }
  std::function<void()> on_notice_hook;

 private:
  void note(const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(line);
    }
    // Bumped after the line is stored; the other way round, a test woken by the count could miss
    // the line it waited for.
    heard_.bump();
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
  counter_t heard_;
};

// What the scripted service records of the client's requests.
void record_requests(test::service_end_t& end, ipc_endpoint_t& link) {
  // Each type sent by a test needs its entry here, or the service end has no record of it to wait
  // for or compare.
  end.record<service_packet_1b_t>(link);
  end.record<claim_alias_packet_t>(link);
  end.record<online_status_query_packet_t>(link);
  end.record<service_packet_12_t>(link);
  end.record<notice_request_packet_t>(link);
  end.record<two_factor_request_packet_t>(link);
  end.record<service_packet_66_t>(link);
  end.record<config_merged_packet_t>(link);
  end.record<access_secret_packet_t>(link);
}

// The link's handlers point to the client and the client points to the provider, both without
// owning, so teardown has to follow that order: link, client, provider.
class service_client_test : public test::ipc_test_t {
 protected:
  // A second call in one test replaces the provider first, so the link and the client of the
  // earlier call must be reset before it.
  void start(const std::string& settings) {
    provider_ = make_provider(settings);
    end_ = std::make_unique<test::service_end_t>();
    // Has to exist before the link is built, since the link's second function sets the client's
    // endpoint and installs its handlers.
    client_ = std::make_unique<test_client_t>(provider_.get());
    link_ = std::make_unique<test::scripted_service_link_t>(
        prefix_, [this](ipc_endpoint_t& service) { record_requests(*end_, service); },
        [this](ipc_endpoint_t& client) {
          client_->endpoint = &client;
          client_->register_service_handlers();
        });
    // The namespace comes from the link, so it can be set only now.
    client_->ns = &link_->ns();
  }
  void TearDown() override {
    link_.reset();
    client_.reset();
    // The source outlasts a single test, so it is cleared to keep one test's user out of the next.
    platform::set_console_user_source(nullptr);
    test::ipc_test_t::TearDown();
  }

  std::unique_ptr<config::tncl_config_provider_t> provider_;
  std::unique_ptr<test_client_t> client_;
  std::unique_ptr<test::service_end_t> end_;
  std::unique_ptr<test::scripted_service_link_t> link_;
  hearer_t hearer_;
};

// Fourteen requests are recorded and then checked by position, so the order of the calls below
// fixes the indexes used further down.
TEST_F(service_client_test, each_request_writes_its_packet_and_numbers_are_shared_from_one) {
  // A fixed console user makes the uid in the update request 501 on whatever machine the test
  // runs.
  platform::set_console_user_source([] { return platform::console_user_t{501, "u", false}; });
  start("tq.general.online_status.remote_client=1\n");
  client_->add_peer_info_listener(&hearer_);
  client_->add_online_status_listener(&hearer_);
  client_->add_notice_listener(&hearer_);
  EXPECT_FALSE(client_->is_global_service());

  EXPECT_TRUE(client_->validate_alias("desk"));
  EXPECT_TRUE(client_->lookup_client_id(7));
  EXPECT_TRUE(client_->watch_peer(8));
  EXPECT_TRUE(client_->unwatch_peer(8));
  EXPECT_TRUE(client_->watch_peer_wakeup(9));
  EXPECT_TRUE(client_->unwatch_peer_wakeup(9));
  EXPECT_TRUE(client_->claim_alias("me"));
  // The repeated 5 is deliberate: a query to the service keeps it, while the local answer would
  // list it once.
  EXPECT_TRUE(client_->query_online_status({5, 7, 5}, &hearer_));
  EXPECT_TRUE(client_->request_update(1));
  EXPECT_TRUE(client_->request_notices("a", "b"));
  // Server time and service requests share the counter, hence 1, 2 and 3. The posted request uses
  // up a number although no callback waits for it.
  EXPECT_EQ(client_->request_server_time(&hearer_), 1u);
  EXPECT_EQ(client_->send_service_request({0x0102030405060708ull}, &hearer_), 2u);
  EXPECT_EQ(client_->post_service_request({}), 3u);
  // Gives the fourteenth packet, the withdrawal checked at index 13.
  client_->remove_online_status_listener(&hearer_);
  ASSERT_TRUE(end_->wait_for(14));

  EXPECT_EQ(end_->ids(), (std::vector<std::uint8_t>{0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x2f, 0x26,
                                                    0x12, 0x3d, 0x57, 0x66, 0x66, 0x26}));
  struct peer_case_t {
    std::uint32_t kind;
    std::uint32_t client_id;
  };
  // One row for each 0x1b packet in call order: the alias check without an id, the look-up with
  // kind 5, then the two watch pairs with kinds 1 and 2, 3 and 4.
  const peer_case_t peers[] = {{0, 0}, {5, 7}, {1, 8}, {2, 8}, {3, 9}, {4, 9}};
  for (std::size_t i = 0; i < 6; ++i) {
    auto* p = end_->at<service_packet_1b_t>(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, peers[i].kind) << i;
    EXPECT_EQ(p->client_id, peers[i].client_id) << i;
  }
  EXPECT_EQ(end_->at<service_packet_1b_t>(0)->text, base::string_t("desk"));
  EXPECT_EQ(end_->at<claim_alias_packet_t>(6)->alias, base::string_t("me"));
  auto* query = end_->at<online_status_query_packet_t>(7);
  // Three ids, so repeats were not removed on the way out.
  EXPECT_EQ(query->ids, (std::vector<std::uint32_t>{5, 7, 5}));
  // The listener's context is a counter, not its address.
  EXPECT_EQ(query->requester, 1u);
  auto* update = end_->at<service_packet_12_t>(8);
  EXPECT_EQ(update->kind, 3);
  EXPECT_EQ(update->value, 1);
  EXPECT_EQ(update->uid, 501u);
  EXPECT_EQ(end_->at<notice_request_packet_t>(9)->second, base::string_t("b"));
  EXPECT_EQ(end_->at<two_factor_request_packet_t>(10)->value, 1u);
  auto* request = end_->at<service_packet_66_t>(11);
  EXPECT_EQ(request->value, 2u);
  EXPECT_EQ(request->kind, 0);
  EXPECT_EQ(request->items, std::vector<std::uint64_t>{0x0102030405060708ull});
  EXPECT_EQ(end_->at<service_packet_66_t>(12)->kind, 1);
  auto* withdrawn = end_->at<online_status_query_packet_t>(13);
  // No ids but the same context as the query at index 7: this is how the service learns whose
  // queries to drop.
  EXPECT_TRUE(withdrawn->ids.empty());
  EXPECT_EQ(withdrawn->requester, 1u);
}

// The service sends valid answers mixed with ones that must be ignored; the lines have to show the
// valid ones alone, in sending order.
TEST_F(service_client_test, answers_reach_their_listeners_and_unknown_numbers_are_ignored) {
  start("");
  client_->add_peer_info_listener(&hearer_);
  client_->add_online_status_listener(&hearer_);
  client_->add_notice_listener(&hearer_);
  client_->set_network_status_listener(&hearer_);
  ASSERT_TRUE(hearer_.wait_for(1));  // the stored status at once
  // These two numbers, 1 and 2, are what the replies below must name to reach the hearer.
  ASSERT_EQ(client_->request_server_time(&hearer_), 1u);
  ASSERT_EQ(client_->send_service_request({}, &hearer_), 2u);
  ASSERT_TRUE(end_->wait_for(2));

  ipc_endpoint_t& service = link_->service();
  const result_t success = result_t::from_result_code(result_success);
  // A listener that throws loses its notice; the link goes on.
  EXPECT_TRUE(service.send(notice_packet_t("throw", "", 0, 0)));
  EXPECT_TRUE(service.send(notice_packet_t("t", "u", 2, 9)));
  EXPECT_TRUE(service.send(alias_claim_answer_packet_t("me-2", success)));
  tqnet::peer_info_t peer;
  peer.client_id = 77;
  EXPECT_TRUE(service.send(peer_answer_packet_t(success, peer, tqnet::net_address_t())));
  EXPECT_TRUE(service.send(online_status_packet_t(success, {{5, 1}})));
  // 99 here and 42 below were never given out, and the second reply for 2 comes after its callback
  // was taken. None of the three may leave a line.
  EXPECT_TRUE(service.send(two_factor_reply_packet_t(99, 5)));
  EXPECT_TRUE(service.send(two_factor_reply_packet_t(1, 1234)));
  EXPECT_TRUE(service.send(session_packet_67_t(42)));
  EXPECT_TRUE(service.send(session_packet_67_t(2)));
  EXPECT_TRUE(service.send(session_packet_67_t(2)));
  tqnet::connect_state_t state;
  state.state = tqnet::connect_state_t::state_connected;
  state.result = result_t::from_tqnet_code(tqnet_closed);
  relay_address_list_packet_t quiet(state);
  // Kind 1 must change the status without reaching the listener; if it did reach it, an extra
  // network line would stand before the last one.
  quiet.kind = 1;
  EXPECT_TRUE(service.send(quiet));
  state.state = tqnet::connect_state_t::state_failed;
  EXPECT_TRUE(service.send(relay_address_list_packet_t(state)));
  // Nine events but eight lines: the status told at registration, the notice that threw and left
  // no line, and seven delivered answers.
  ASSERT_TRUE(hearer_.wait_for(9));

  EXPECT_EQ(hearer_.lines(),
            (std::vector<std::string>{"network 0", "notice t u 2 9", "alias 1 me-2", "peer 1 77",
                                      "online 1 5:1", "time 1234", "done", "network 3"}));
  // Both statuses reached on_network_result; only kind 0 the listener.
  {
    std::lock_guard<std::mutex> guard(client_->lock);
    // For one packet on_network_result runs before the listener, so when the last line is there,
    // the last result is too.
    EXPECT_EQ(client_->network_results.size(), 2u);
  }
  // Read after the block above has released `lock`, which on_network_result takes under the
  // network mutex.
  EXPECT_EQ(client_->network_status().state, tqnet::connect_state_t::state_failed);
}

// Asks the same question under different settings and checks who answers it: the client itself or
// the service.
TEST_F(service_client_test, online_status_is_answered_here_unless_the_setting_asks_the_service) {
  struct case_t {
    const char* settings;
    bool asks_service;
  };
  const case_t cases[] = {{"", false},
                          {"tq.general.online_status.remote_client=0\n", false},
                          {"tq.general.online_status.remote_client=1\n", true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.settings);
    // New for each case, so lines of an earlier one cannot satisfy a later check.
    hearer_t hearer;
    start(c.settings);
    client_->add_online_status_listener(&hearer);
    EXPECT_TRUE(client_->query_online_status({5, 7, 5}, &hearer));
    if (c.asks_service) {
      ASSERT_TRUE(end_->wait_for(1));
      EXPECT_EQ(end_->ids(), std::vector<std::uint8_t>{0x26});
      // The scripted service records the query and sends no answer, so a line here could only mean
      // that the client answered by itself.
      EXPECT_TRUE(hearer.lines().empty());
    } else {
      // No wait is needed, as the local answer arrives inside query_online_status. The repeated 5
      // stands once, at its first place.
      EXPECT_EQ(hearer.lines(), std::vector<std::string>{"online 1 5:3 7:3"});
      EXPECT_TRUE(end_->ids().empty());
    }
    // Sends a withdrawal even where the client answered by itself, so the recorded ids have to be
    // checked before this.
    client_->remove_online_status_listener(&hearer);
    // Both go before the next start replaces the provider that the client still points to.
    link_.reset();
    client_.reset();
  }
}

// A notice sent right after the configuration serves as a marker: its hook looks at the provider
// and at the service's record at the moment the notice is handled, when the configuration must
// already be in place.
TEST_F(service_client_test, a_pushed_configuration_is_applied_and_acknowledged_first) {
  start("");
  client_->add_notice_listener(&hearer_);
  std::uint32_t seen_request_id = 0;
  std::vector<std::uint8_t> seen_by_service;
  hearer_.on_notice_hook = [&] {
    seen_request_id = provider_->network_config()->request_id;
    // The acknowledgement still has to cross the link, so the hook waits for it before it copies
    // the ids.
    end_->wait_for(1);
    seen_by_service = end_->ids();
  };
  base::auto_acquire_t<tqnet::config_packet_t> config(new tqnet::config_packet_t());
  config->request_id = 77;
  ipc_endpoint_t& service = link_->service();
  EXPECT_TRUE(
      service.send(zaro_config_packet_t(tqnet::const_config_packet_ref_t(config.get()), 0, 0)));
  EXPECT_TRUE(service.send(notice_packet_t("after", "", 0, 0)));
  // The notice is counted after its hook has returned, so both values are complete when read here.
  ASSERT_TRUE(hearer_.wait_for(1));
  EXPECT_EQ(seen_request_id, 77u);
  EXPECT_EQ(seen_by_service, std::vector<std::uint8_t>{0x63});
}

TEST_F(service_client_test, requests_without_endpoint_or_listener_send_nothing) {
  start("tq.general.online_status.remote_client=1\n");
  hearer_t hearer;
  // No listener of any kind yet.
  EXPECT_FALSE(client_->validate_alias("desk"));
  // Look-ups and claims need a peer listener, notices a notice listener; with the endpoint
  // present, the empty lists alone cause these refusals.
  EXPECT_FALSE(client_->lookup_client_id(7));
  EXPECT_FALSE(client_->claim_alias("me"));
  EXPECT_FALSE(client_->request_notices("a", "b"));
  // The setting would send this query, but the hearer was never added and so has no context.
  EXPECT_FALSE(client_->query_online_status({5}, &hearer));
  // Must not send a withdrawal for a listener that was never listed; the probe at the end would
  // show one.
  client_->remove_online_status_listener(&hearer);

  // No endpoint: listeners make no difference.
  ipc_endpoint_t* endpoint = client_->endpoint;
  // Only the client's pointer is cleared. The link itself stays up, so its record can still tell
  // what was sent.
  client_->endpoint = nullptr;
  client_->add_peer_info_listener(&hearer);
  client_->add_notice_listener(&hearer);
  client_->add_online_status_listener(&hearer);
  EXPECT_FALSE(client_->validate_alias("desk"));
  EXPECT_FALSE(client_->watch_peer(1));
  EXPECT_FALSE(client_->claim_alias("me"));
  EXPECT_FALSE(client_->request_notices("a", "b"));
  EXPECT_FALSE(client_->query_online_status({5}, &hearer));
  EXPECT_FALSE(client_->request_update(0));
  // Numbered requests refuse with 0, which cannot be mistaken for the first number, 1.
  EXPECT_EQ(client_->request_server_time(&hearer), 0u);
  EXPECT_EQ(client_->send_service_request({}, &hearer), 0u);
  EXPECT_EQ(client_->post_service_request({}), 0u);
  // Has to return quietly without an endpoint; the handlers installed by start stay as they are.
  client_->register_service_handlers();

  // Back on the link, a probe shows that nothing of the above was sent.
  client_->endpoint = endpoint;
  // Packets are recorded in order of arrival, so an earlier one would stand before this watch and
  // the list would hold more than a single 0x1b.
  EXPECT_TRUE(client_->watch_peer(2));
  ASSERT_TRUE(end_->wait_for(1));
  EXPECT_EQ(end_->ids(), std::vector<std::uint8_t>{0x1b});
  EXPECT_EQ(end_->at<service_packet_1b_t>(0)->client_id, 2u);
}

// Keeps four requests open at once and answers them out of order, so only the number can lead each
// reply to its asker.
TEST_F(service_client_test, access_secrets_go_numbered_and_each_answer_reaches_its_asker_once) {
  start("");
  const std::uint8_t bytes[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const base::auto_blob_t key(bytes, sizeof bytes);
  std::mutex lock;
  std::vector<std::string> heard;
  counter_t answers;
  // Makes an answer that notes its label and outcome. The lambdas refer to the locals above, which
  // therefore have to live until the last answer has run.
  auto hear = [&](const char* what) {
    return [&, what](bool done) {
      {
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back(std::string(what) + (done ? " stored" : " refused"));
      }
      answers.bump();
    };
  };
  ASSERT_TRUE(client_->store_two_factor_key(key, hear("key")));
  ASSERT_TRUE(client_->invalidate_logon_tokens(hear("tokens")));
  ASSERT_TRUE(client_->ask_two_factor_stored(hear("state")));
  // The one-off server time takes its number from the same counter but is kept apart from the
  // access-secret answers.
  std::uint64_t time_ms = 0;
  ASSERT_TRUE(client_->ask_server_time([&](std::uint64_t ms) {
    time_ms = ms;
    answers.bump();
  }));
  ASSERT_TRUE(end_->wait_for(4));
  auto* stored = end_->at<access_secret_packet_t>(0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->kind, access_secret_packet_t::store_two_factor_key);
  EXPECT_EQ(stored->key, key);
  auto* tokens = end_->at<access_secret_packet_t>(1);
  ASSERT_NE(tokens, nullptr);
  EXPECT_EQ(tokens->kind, access_secret_packet_t::invalidate_tokens);
  // Invalidating tokens carries no key, which shows as size 0 at the service; the question about
  // the stored state is the same.
  EXPECT_EQ(tokens->key.size(), 0u);
  auto* state = end_->at<access_secret_packet_t>(2);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->kind, access_secret_packet_t::ask_two_factor_state);
  EXPECT_EQ(state->key.size(), 0u);
  auto* time = end_->at<two_factor_request_packet_t>(3);
  ASSERT_NE(time, nullptr);

  ipc_endpoint_t& service = link_->service();
  // 999 belongs to no request, and the second reply for the key finds its asker gone. The tokens
  // are answered before the key, so the lines below follow the replies and not the requests.
  EXPECT_TRUE(service.send(access_secret_reply_packet_t(999, 1)));
  EXPECT_TRUE(service.send(access_secret_reply_packet_t(tokens->sequence, 0)));
  EXPECT_TRUE(service.send(access_secret_reply_packet_t(stored->sequence, 1)));
  EXPECT_TRUE(service.send(access_secret_reply_packet_t(stored->sequence, 1)));
  EXPECT_TRUE(service.send(access_secret_reply_packet_t(state->sequence, 1)));
  // A time of 0 is passed on like another value. As time_ms starts at 0 too, it is the fourth
  // count that shows the answer ran.
  EXPECT_TRUE(service.send(two_factor_reply_packet_t(time->value, 0)));
  ASSERT_TRUE(answers.wait_for(4));
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(heard, (std::vector<std::string>{"tokens refused", "key stored", "state stored"}));
  EXPECT_EQ(time_ms, 0u);
  // The caller's key is its own still: the sent copy was wiped, not it.
  EXPECT_EQ(key, base::auto_blob_t(bytes, sizeof bytes));
}

}  // namespace
}  // namespace app
