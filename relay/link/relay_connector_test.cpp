// The relay connector: settings tables, the method list adaptation, the
// countdown, and whole runs against loopback relays.

#include "relay/link/relay_connector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/proxy_test_util.h"
#include "relay/link/relay_test_util.h"

namespace tqnet {
namespace {

using test::accept_answer;
using test::loopback_relay_t;
using test::refuse_answer;
using test::settings_store;
using test::success;

std::string text_of(const base::string_t& text) { return text.empty() ? "" : text.c_str(); }

std::vector<std::string> method_names(const relay_connector_t& connector) {
  std::vector<std::string> names;
  for (const auto& method : connector.methods()) names.push_back(method->name().c_str());
  return names;
}

std::vector<std::string> relay_texts(const std::vector<relay_server_t>& relays) {
  std::vector<std::string> texts;
  for (const relay_server_t& relay : relays) {
    std::string text = relay.to_string().c_str();
    for (const std::uint16_t port : relay.ports) text += ":" + std::to_string(port);
    texts.push_back(text);
  }
  return texts;
}

// Runs `body` with a connector bound to a test fiber.
template <class F>
void with_connector(F body) {
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    relay_connector_t connector(nullptr, "custom", "source", true);
    connector.set_tls_context(test::client_context());
    body(scheduler, connector);
  });
}

TEST(relay_connector, adapts_the_method_list_to_the_relay_ports) {
  const base::string_t defaults = relay_connector_t::default_methods;
  auto relays = [](std::vector<std::vector<std::uint16_t>> port_lists) {
    std::vector<relay_server_t> out;
    for (auto& ports : port_lists) {
      relay_server_t relay;
      relay.host = "r.test";
      relay.ports = ports;
      out.push_back(relay);
    }
    return out;
  };
  const struct {
    std::vector<std::vector<std::uint16_t>> ports;
    std::string text;
    std::string adapted;
  } cases[] = {
      {{{443}, {5000, 443}},
       defaults.c_str(),
       "connect:443;connect:5000;socks:443;socks:5000;direct:443;direct:5000;"},
      {{{443, 80}, {6568}}, defaults.c_str(), defaults.c_str()},
      {{}, "direct:1", "direct:1"},
      {{{1}}, "direct:1", "direct:1"},
      {{{2}}, " direct :1;;socks:3!;direct:4", "direct:2;socks:2;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relay_connector_t::adapt_methods(c.text.c_str(), relays(c.ports)), c.adapted.c_str())
        << c.text;
}

TEST(relay_connector, countdown_texts_and_steps) {
  const struct {
    std::uint32_t left;
    const char* text;
    std::uint32_t step;
  } cases[] = {{61234, "Waiting for 61 seconds.", 234}, {3000, "Waiting for 3 seconds.", 1000},
               {2000, "Waiting for 2 seconds.", 1000},  {1999, "Waiting for 1 seconds.", 999},
               {1000, "Waiting for 1 seconds.", 1000},  {400, "Waiting for 1 seconds.", 400}};
  for (const auto& c : cases) {
    EXPECT_EQ(relay_connector_t::wait_text(c.left), c.text) << c.left;
    EXPECT_EQ(relay_connector_t::wait_step_ms(c.left), c.step) << c.left;
  }
}

TEST(relay_connector, loads_relays_methods_and_skips_bad_tokens) {
  with_connector([](fiber::scheduler_t&, relay_connector_t& connector) {
    auto store = settings_store(
        "tq.tqnet.boot_addrs=boot1.test:443;boot2.test:443:80\n"
        "tq.tqnet.last_relay=last.test:443\n"
        "tq.tqnet.conn_methods=direct:443;ftp:21;direct:x;socks:443!;connect:#50;socks:80\n");
    connector.load_settings(*store, true);
    EXPECT_EQ(method_names(connector),
              (std::vector<std::string>{"direct_443", "socks_proxy_443", "connect_proxy_80",
                                        "socks_proxy_80"}));
    EXPECT_TRUE(connector.methods()[1]->forced());
    EXPECT_EQ(relay_texts(connector.working_relays()),
              (std::vector<std::string>{"last.test:443", "boot1.test:443", "boot2.test:443:80"}));
    EXPECT_EQ(relay_texts(connector.boot_relays()),
              (std::vector<std::string>{"boot1.test:443", "boot2.test:443:80"}));

    EXPECT_TRUE(connector.prefer_method("connect_proxy_80"));
    EXPECT_EQ(method_names(connector),
              (std::vector<std::string>{"connect_proxy_80", "direct_443", "socks_proxy_443",
                                        "socks_proxy_80"}));
    EXPECT_FALSE(connector.prefer_method("direct_1"));

    // Without reloading the relays the lists stay; an empty last relay
    // leaves the boot relays alone.
    auto other = settings_store(
        "tq.tqnet.boot_addrs=x.test:443\ntq.tqnet.last_relay=\ntq.tqnet.conn_methods=direct:443\n");
    connector.load_settings(*other, false);
    EXPECT_EQ(connector.working_relays().size(), 3u);
    connector.load_settings(*other, true);
    EXPECT_EQ(relay_texts(connector.working_relays()), std::vector<std::string>{"x.test:443"});

    relay_group_list_t groups;
    ASSERT_TRUE(parse_relay_group_list("n#r1.test:5000;r2.test:6000", groups));
    connector.set_relays(groups);
    EXPECT_EQ(relay_texts(connector.working_relays()),
              (std::vector<std::string>{"r1.test:5000", "r2.test:6000"}));
    EXPECT_EQ(relay_texts(connector.boot_relays()), std::vector<std::string>{"x.test:443"});
    // A relay reload after a redirect keeps the named relays first, once.
    connector.load_settings(*other, true);
    EXPECT_EQ(relay_texts(connector.working_relays()),
              (std::vector<std::string>{"r1.test:5000", "r2.test:6000", "x.test:443"}));
    connector.load_settings(*other, true);
    EXPECT_EQ(relay_texts(connector.working_relays()), std::vector<std::string>{"x.test:443"});
  });
}

TEST(relay_connector, proxy_modes_and_credentials) {
  const struct {
    std::string settings;
    std::string proxy;  // configured proxy's to_string
    bool system;
    bool mandatory;
    bool auto_auth;
    std::string user;
    std::string password_hex;
  } cases[] = {
      {"tq.tqnet.proxy.mode=0\n", "[none]", false, false, false, "", ""},
      {"tq.tqnet.proxy.mode=1\ntq.tqnet.proxy.auto_auth=true\n", "[none]", true, false, true, "",
       ""},
      {"tq.tqnet.proxy.mode=x\n", "[none]", false, false, false, "", ""},
      {"tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.addr=p.test\ntq.tqnet.proxy.port=3128\n"
       "tq.tqnet.proxy.mandatory=t\ntq.tqnet.proxy.auth=true\ntq.tqnet.proxy.user=u\n"
       "tq.tqnet.proxy.pass_plain=pw\ntq.tqnet.proxy.pass=00ff\n",
       "p.test:3128 (https) [config]", false, true, false, "u", "7077"},
      {"tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.addr=p.test\ntq.tqnet.proxy.port=3128\n"
       "tq.tqnet.proxy.auth=1\ntq.tqnet.proxy.pass=00ff\n",
       "p.test:3128 (https) [config]", false, false, false, "", "00ff"},
      {"tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.type=1\ntq.tqnet.proxy.addr=s.test\n"
       "tq.tqnet.proxy.port=1080\ntq.tqnet.proxy.mandatory=true\ntq.tqnet.proxy.auth=true\n"
       "tq.tqnet.proxy.user=u\ntq.tqnet.proxy.pass_plain=pw\n",
       "s.test:1080 (socks) [config]", false, true, false, "u", "7077"},
      {"tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.type=1\ntq.tqnet.proxy.addr=s.test\n"
       "tq.tqnet.proxy.port=1080\ntq.tqnet.proxy.auto_auth=true\n",
       "s.test:1080 (socks) [config]", false, false, false, "", ""},
      {"tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.type=7\ntq.tqnet.proxy.addr=s.test\n"
       "tq.tqnet.proxy.port=70000\n",
       "[none]", false, false, false, "", ""},
  };
  with_connector([&](fiber::scheduler_t&, relay_connector_t& connector) {
    for (const auto& c : cases) {
      auto store = settings_store("tq.tqnet.conn_methods=direct:443\n" + c.settings);
      connector.load_settings(*store, true);
      EXPECT_EQ(text_of(connector.configured_proxy().to_string()), c.proxy) << c.settings;
      EXPECT_EQ(connector.system_proxy(), c.system) << c.settings;
      EXPECT_EQ(connector.is_proxy_mandatory(), c.mandatory) << c.settings;
      EXPECT_EQ(connector.proxy_auto_auth(), c.auto_auth) << c.settings;
      const proxy_credentials_t credentials = connector.proxy_credentials();
      EXPECT_EQ(text_of(credentials.user), c.user) << c.settings;
      EXPECT_EQ((credentials.password.size() ? text_of(credentials.password.to_hex()) : ""),
                c.password_hex)
          << c.settings;
    }
    // The configured proxy serves the method of its kind only.
    auto store = settings_store(
        "tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.type=1\ntq.tqnet.proxy.addr=s.test\n"
        "tq.tqnet.proxy.port=1080\n");
    connector.load_settings(*store, true);
    EXPECT_EQ(connector.socks_proxy().host, "s.test");
    EXPECT_FALSE(connector.https_proxy().is_set());
    EXPECT_EQ(connector.max_search_delay(), 0u);

    // A password kept outside the files wins over any form left in them,
    // and is asked for again at every load.
    int asked = 0;
    connector.set_password_source([&asked] {
      ++asked;
      return base::auto_blob_t("kept", 4);
    });
    auto with_login = settings_store(
        "tq.tqnet.proxy.mode=2\ntq.tqnet.proxy.addr=p.test\ntq.tqnet.proxy.port=3128\n"
        "tq.tqnet.proxy.auth=true\ntq.tqnet.proxy.user=u\ntq.tqnet.proxy.pass_plain=pw\n");
    connector.load_settings(*with_login, true);
    connector.load_settings(*with_login, true);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(text_of(connector.proxy_credentials().password.to_hex()), "6b657074");
    EXPECT_EQ(text_of(connector.proxy_credentials().user), "u");
  });
}

std::string boot_list(std::initializer_list<std::string> relays) {
  std::string text;
  for (const std::string& relay : relays) text += (text.empty() ? "" : ";") + relay;
  return text;
}

// A settings text for relays and methods on loopback.
std::string loopback_settings(const std::string& boot, const std::string& methods) {
  return "tq.tqnet.boot_addrs=" + boot + "\ntq.tqnet.conn_methods=" + methods +
         "\ntq.tqnet.proxy.mode=0\n";
}

TEST(relay_connector, a_run_over_two_relays_and_three_methods_ends_on_success) {
  with_connector([](fiber::scheduler_t& scheduler, relay_connector_t& connector) {
    loopback_relay_t good(scheduler, {accept_answer});
    const test::refused_port_t refused;
    const std::string dead = refused.text();
    const std::string port = good.port_text();
    auto store = settings_store(
        loopback_settings(boot_list({"127.0.0.1:" + dead, "localhost:" + port}),
                          "direct:" + dead + ";connect:" + port + ";direct:" + port));
    connector.load_settings(*store, true);
    connector.set_retry(true);
    std::vector<std::string> stages;
    connector.set_state_callback([&](const connect_state_t& state) {
      if (stages.empty() || stages.back() != state.stage.c_str())
        stages.push_back(state.stage.c_str());
    });
    packet_stream_ref_t stream;
    ASSERT_EQ(connector.connect(stream), success);
    ASSERT_TRUE(stream);
    stream->attach();
    ASSERT_TRUE(connector.accept_reply());
    EXPECT_EQ(connector.accept_reply()->client_id, 42u);
    EXPECT_EQ(connector.protocol_version(), 3u);
    EXPECT_EQ(connector.current_relay().host, "localhost");
    const connect_state_t& status = connector.status();
    EXPECT_EQ(status.state, connect_state_t::state_connected);
    EXPECT_EQ(status.passes, 0u);
    EXPECT_EQ(status.stage, "connected");
    ASSERT_EQ(status.method_results.size(), 3u);
    EXPECT_FALSE(result_is_success(status.method_results[0].result));  // refused port
    EXPECT_EQ(status.method_results[1].result, result_t::from_result_code(result_no_proxy_found));
    EXPECT_EQ(status.method_results[2].result, success);
    EXPECT_EQ(stages.back(), "connected");

    // The relay that worked is remembered with its host name and ports.
    connector.save_last_relay(*store);
    base::string_t saved;
    ASSERT_TRUE(store->get("tq.tqnet.last_relay", saved));
    EXPECT_EQ(saved, ("localhost:" + port).c_str());
    stream.reset();
  });
}

TEST(relay_connector, runs_end_on_a_version_mismatch_and_on_a_do_not_retry_refusal) {
  const struct {
    test::relay_answer_t answer;
    result_t expected;
  } cases[] = {
      {{"02 00 0000", 1, 1}, result_t::from_tqnet_code(tqnet_invalid_ver)},
      {{"03 01 0a 00000001 00"}, result_t::from_tqnet_code(tqnet_relay_full)},
  };
  for (const auto& c : cases) {
    with_connector([&](fiber::scheduler_t& scheduler, relay_connector_t& connector) {
      loopback_relay_t relay(scheduler, {c.answer});
      loopback_relay_t second(scheduler, {accept_answer});
      const std::string port = relay.port_text();
      auto store = settings_store(
          loopback_settings(boot_list({"127.0.0.1:" + port, "127.0.0.1:" + second.port_text()}),
                            "direct:" + port + "!;direct:" + second.port_text() + "!"));
      connector.load_settings(*store, true);
      connector.set_retry(true);
      packet_stream_ref_t stream;
      EXPECT_EQ(connector.connect(stream), c.expected);
      EXPECT_FALSE(stream);
      EXPECT_EQ(connector.status().state, connect_state_t::state_failed);
      EXPECT_EQ(connector.status().result, c.expected);
      EXPECT_EQ(connector.status().method_results.size(), 1u);
      // Nothing was saved: no attempt succeeded.
      connector.save_last_relay(*store);
      base::string_t saved;
      EXPECT_FALSE(store->get("tq.tqnet.last_relay", saved));
      // Let the second relay's accept wait end: connect once to it.
      relay_server_t direct;
      direct.ipv4 = base::ipv4_address_t(127, 0, 0, 1);
      direct.ports = {second.port()};
      direct_conn_method_t method(second.port_text().c_str());
      test::recording_listener_t listener;
      EXPECT_EQ(method.connect(listener, direct, stream, base::deadline_t::starting_now(5000), ""),
                success);
    });
  }
}

// A refusal naming one relay at 127.0.0.1 on `port`.
test::relay_answer_t redirect_to(std::uint16_t port) {
  char ports[8];
  std::snprintf(ports, sizeof ports, "%04x", unsigned{port});
  // list8 of one group "r": one address, no flags, host "127.0.0.1", one port.
  return {std::string("03 01 0a 00000000 01 01 72 01 00000000 09 3132372e302e302e31 01 ") + ports};
}

TEST(relay_connector, the_third_redirect_of_a_pass_ends_it_and_its_relays_stay) {
  with_connector([](fiber::scheduler_t& scheduler, relay_connector_t& connector) {
    // a sends to b, b to c, c to d; d is never tried in this pass.
    const test::refused_port_t refused;
    const std::uint16_t d = refused.port();
    loopback_relay_t c(scheduler, {redirect_to(d)});
    loopback_relay_t b(scheduler, {redirect_to(c.port())});
    loopback_relay_t a(scheduler, {redirect_to(b.port())});
    auto store = settings_store(loopback_settings("127.0.0.1:" + a.port_text(), "direct:1!"));
    // One forced method reaches every relay; its port is patched per relay.
    store->set(6, "tq.tqnet.conn_methods",
               ("direct:" + a.port_text() + ";direct:" + b.port_text() +
                ";direct:" + c.port_text() + ";direct:" + std::to_string(d))
                   .c_str());
    connector.load_settings(*store, true);
    packet_stream_ref_t stream;
    EXPECT_EQ(connector.connect(stream), result_t::from_tqnet_code(tqnet_relay_full));
    EXPECT_EQ(a.connections() + b.connections() + c.connections(), 3u);
    EXPECT_EQ(relay_texts(connector.working_relays()),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(d)});
    // The next cycle reloads the relays and still starts with them; the
    // refusing relays were not saved.
    connector.load_settings(*store, true);
    EXPECT_EQ(
        relay_texts(connector.working_relays()),
        (std::vector<std::string>{"127.0.0.1:" + std::to_string(d), "127.0.0.1:" + a.port_text()}));
    connector.save_last_relay(*store);
    base::string_t saved;
    EXPECT_FALSE(store->get("tq.tqnet.last_relay", saved));
  });
}

TEST(relay_connector, countdown_and_short_timeouts_switched_on_mid_wait) {
  with_connector([](fiber::scheduler_t&, relay_connector_t& connector) {
    const test::refused_port_t refused;
    const std::string dead = refused.text();
    auto store = settings_store(loopback_settings("127.0.0.1:" + dead, "direct:" + dead));
    connector.load_settings(*store, true);
    connector.set_retry(true);
    std::vector<std::pair<std::string, std::uint32_t>> sleeps;
    std::uint32_t attempt_after_switch = 0;
    connector.set_sleep_for_test([&](std::uint32_t ms) {
      EXPECT_EQ(connector.status().state, connect_state_t::state_waiting);
      EXPECT_EQ(connector.status().stage, "waiting");
      sleeps.emplace_back(connector.status().status_text.c_str(), ms);
      if (sleeps.size() == 3) {
        EXPECT_TRUE(connector.set_short_timeouts(true));
        EXPECT_FALSE(connector.set_short_timeouts(true));
        attempt_after_switch = connector.attempt_timeout().current_ms();
      }
      if (sleeps.size() == 4) connector.set_retry(false);
      return true;
    });
    packet_stream_ref_t stream;
    EXPECT_FALSE(result_is_success(connector.connect(stream)));
    EXPECT_EQ(connector.status().state, connect_state_t::state_failed);
    EXPECT_EQ(connector.status().passes, 2u);
    EXPECT_EQ(attempt_after_switch, 5000u);

    // The first wait (about 60 s) shows its seconds counting down and ends
    // after the third sleep; the second (about 5 s) runs to its end.
    ASSERT_GE(sleeps.size(), 5u);
    std::uint32_t seconds = 0;
    ASSERT_EQ(std::sscanf(sleeps[0].first.c_str(), "Waiting for %u seconds.", &seconds), 1);
    std::uint32_t left = seconds * 1000 + (sleeps[0].second == 1000 ? 0 : sleeps[0].second);
    EXPECT_GE(left, 48000u);
    EXPECT_LE(left, 72000u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sleeps[i].first, relay_connector_t::wait_text(left).c_str()) << i;
      EXPECT_EQ(sleeps[i].second, relay_connector_t::wait_step_ms(left)) << i;
      left -= sleeps[i].second;
    }
    std::uint32_t second_wait = 0;
    for (std::size_t i = 3; i < sleeps.size(); ++i) second_wait += sleeps[i].second;
    EXPECT_GE(second_wait, 4000u);
    EXPECT_LE(second_wait, 6000u);
    EXPECT_EQ(sleeps.back().first, "Waiting for 1 seconds.");
    for (std::size_t i = 4; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i].second, 1000u) << i;
  });
}

TEST(relay_connector, a_mandatory_socks_proxy_refuses_direct_and_is_offered_the_login) {
  test::relay_identity();
  test::client_context();
  with_connector([](fiber::scheduler_t& scheduler, relay_connector_t& connector) {
    loopback_relay_t relay(scheduler, {accept_answer});
    relay.settle_ms = 30;  // see the proxy tests of the methods
    // The login offered beside none; the proxy takes none, then the tunnel request.
    std::string reply = {5, 0, 0, 1, 127, 0, 0, 1, 1, 1};
    test::scripted_byte_proxy_t proxy({{4, std::string{5, 0}}, {17, reply}});
    proxy.forward_to(relay.port());
    auto store = settings_store(
        "tq.tqnet.boot_addrs=relay.test:443\ntq.tqnet.conn_methods=direct:443;connect:443;"
        "socks:443\ntq.tqnet.proxy.mode=2\ntq.tqnet.proxy.type=1\ntq.tqnet.proxy.addr=127.0.0.1"
        "\ntq.tqnet.proxy.port=" +
        std::to_string(proxy.port()) +
        "\ntq.tqnet.proxy.mandatory=true\ntq.tqnet.proxy.auth=true\ntq.tqnet.proxy.user=u\n"
        "tq.tqnet.proxy.pass_plain=pw\n");
    connector.load_settings(*store, true);
    packet_stream_ref_t stream;
    ASSERT_EQ(connector.connect(stream), success);
    const auto& results = connector.status().method_results;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].result, result_t::from_result_code(result_disabled));
    EXPECT_EQ(results[1].result, result_t::from_result_code(result_no_proxy_found));
    EXPECT_EQ(results[2].result, success);
    EXPECT_EQ(text_of(connector.status().current_proxy.to_string()),
              "127.0.0.1:" + std::to_string(proxy.port()) + " (socks) [config]");
    EXPECT_EQ(connector.status().proxy_detail, "[none]");
    EXPECT_EQ(proxy.received().substr(0, 4), std::string({5, 2, 0, 2}));
    stream->attach();
    stream.reset();
  });
}

class owner_note_msg_t : public fiber::message_t<owner_note_msg_t> {
 public:
  static constexpr const char msg_name[] = "owner_note_msg_t";
};

TEST(relay_connector, messages_for_the_owner_go_to_the_handler) {
  with_connector([](fiber::scheduler_t&, relay_connector_t& connector) {
    const test::refused_port_t refused;
    const std::string dead = refused.text();
    auto store = settings_store(loopback_settings("127.0.0.1:" + dead, "direct:" + dead));
    connector.load_settings(*store, true);
    // Postponed: kept for after connect, which ends on the failed run.
    fiber::post(fiber::current(), fiber::msg_ref_t(new owner_note_msg_t));
    int seen = 0;
    packet_stream_ref_t stream;
    const result_t failed = connector.connect(stream, [&](const fiber::msg_ref_t& msg) {
      if (fiber::msg_cast<owner_note_msg_t>(msg)) ++seen;
      return result_t::from_result_code(result_postpone);
    });
    EXPECT_FALSE(result_is_success(failed));
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(fiber::msg_cast<owner_note_msg_t>(fiber::receive(true)));

    // Any other failure from the handler ends connect with it.
    fiber::post(fiber::current(), fiber::msg_ref_t(new owner_note_msg_t));
    EXPECT_EQ(connector.connect(
                  stream,
                  [](const fiber::msg_ref_t&) { return result_t::from_result_code(result_quit); }),
              result_t::from_result_code(result_quit));
    connector.stop();
  });
}

// A reconnect request while the search waits between passes: the owner
// starts the next search, which waits in its turn, events of the stopped
// search notwithstanding. With a stop of the scheduler in the same cycle the
// next search's fiber is started and asked to quit before it ever ran:
// every fiber must still end.
TEST(relay_connector, a_reconnect_starts_the_next_search_and_a_stop_beside_it_ends_every_fiber) {
  test::client_context();
  for (const bool stop_beside : {false, true}) {
    SCOPED_TRACE(stop_beside ? "stop beside the reconnect" : "reconnect alone");
    fiber::scheduler_t scheduler;
    fiber::test::hang_guard_t guard(scheduler);
    std::vector<result_t> results;
    int waits = 0;
    fiber::fiber_ref_t owner = fiber::spawn(&scheduler, [&] {
      relay_connector_t connector(nullptr, "custom", "source", true);
      connector.set_tls_context(test::client_context());
      const test::refused_port_t refused;
      const std::string dead = refused.text();
      auto store = settings_store(loopback_settings("127.0.0.1:" + dead, "direct:" + dead));
      connector.load_settings(*store, true);
      connector.set_retry(true);
      fiber::fiber_t* self = fiber::current();
      connector.set_sleep_for_test([&](std::uint32_t) {
        if (++waits == 1) {
          // The request reaches the owner in the cycle that sees the stop.
          if (stop_beside) scheduler.quit(0);
          scheduler.post_call(
              [self] { fiber::post(self, fiber::msg_ref_t(new owner_note_msg_t)); });
        } else if (waits == 2) {
          scheduler.quit(0);
        }
        // The wait between passes ends on the quit only.
        return fiber::wait_for([](const fiber::msg_ref_t&) { return fiber::step_t::set_aside; }) ==
               fiber::wait_end_t::done;
      });
      const auto reconnect = result_t::from_result_code(result_reconnect);
      for (int round = 0; round < 3; ++round) {
        packet_stream_ref_t stream;
        results.push_back(connector.connect(stream, [&](const fiber::msg_ref_t& msg) {
          if (fiber::msg_cast<owner_note_msg_t>(msg)) return reconnect;
          return result_t::from_result_code(result_postpone);
        }));
        if (results.back() != reconnect) break;
      }
    });
    EXPECT_EQ(scheduler.run(), 0u);
    EXPECT_EQ(owner->state(), fiber::fiber_t::state_finished);
    EXPECT_EQ(scheduler.new_fiber_count(), 0u);
    EXPECT_EQ(waits, stop_beside ? 1 : 2);
    EXPECT_EQ(results, (std::vector<result_t>{result_t::from_result_code(result_reconnect),
                                              result_t::from_result_code(result_quit)}));
  }
}
}  // namespace
}  // namespace tqnet
