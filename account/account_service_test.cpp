// The account service on a fiber with its own RPC runtime, over a real main
// relay connection to the loopback test relay's account service, with a
// published cache and notification service of the user standing in for the
// frontend's store and the user's notification service.

#include "account/account_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "account/account_test_util.h"
#include "account/info_cache_server.h"
#include "pluginhost/notification_lookup.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "rpc/apartments/local_storages.h"
#include "rpc/events/fiber_dispatcher.h"
#include "testing/account_server.h"
#include "testing/test_relay.h"

namespace account {
namespace {

using test::text_of;
using test::token_of;
using ::testing::account_server_t;

constexpr std::uint32_t user = 4711;

class fake_cache_t final : public quiver::object_t<i_account_info_cache_t> {
 public:
  account_info_t get_account_info() override { return info; }
  void set_account_info(const account_info_t& record) override {
    info = record;
    ++stores;
  }
  auth_methods_t get_auth_methods() override { return methods; }
  void set_auth_methods(const auth_methods_t& m) override { methods = m; }
  oauth_providers_t get_oauth_providers() override { return providers; }
  void set_oauth_providers(const oauth_providers_t& p) override { providers = p; }

  account_info_t info;
  int stores = 0;
  auth_methods_t methods;
  oauth_providers_t providers;
};

class fake_notifications_t final : public quiver::object_t<spine::i_notification_service_t> {
 public:
  void notification_subscribe(const quiver::guid_t&, const spine::subscriber_ref_t&) override {}
  void notification_unsubscribe(const quiver::guid_t&, const spine::subscriber_ref_t&) override {}
  void notification_register_provider(const quiver::guid_t& id,
                                      const spine::provider_ref_t&) override {
    registered.push_back(id);
  }
  void notification_unregister_provider(const quiver::guid_t& id,
                                        const spine::provider_ref_t&) override {
    unregistered.push_back(id);
  }
  void notify(const spine::value_ref_t& value) override {
    posted.push_back(value->get_class_ids().front());
  }
  void request_notify(const quiver::guid_t&, const spine::subscriber_ref_t&) override {}

  std::vector<quiver::guid_t> registered, unregistered, posted;
};

struct heard_t {
  heard_t(std::string m, account_status_t s, std::string t = "", std::string n = "",
          std::uint8_t st = 0)
      : method(std::move(m)), status(s), token(std::move(t)), name(std::move(n)), state(st) {}
  std::string method;
  account_status_t status;
  std::string token;
  std::string name;
  std::uint8_t state = 0;
};

class fake_listener_t final : public quiver::object_t<i_account_listener_t> {
 public:
  void account_on_login(const account_status_t& s, const login_result_t& r) override {
    heard.push_back({"login", s, text_of(r.token), r.account_name.c_str()});
  }
  void account_on_logout(const account_status_t& s) override { heard.push_back({"logout", s}); }
  void account_on_login_info(const account_status_t& s, const login_info_t& i) override {
    heard.push_back({"login_info", s, "", i.account_name.c_str(), i.state});
  }
  void account_on_reset_password(const account_status_t& s) override {
    heard.push_back({"reset", s});
  }
  void account_on_register(const account_status_t& s) override { heard.push_back({"register", s}); }
  void account_on_token_refresh(const account_status_t& s, const login_result_t& r) override {
    heard.push_back({"refresh", s, text_of(r.token)});
  }
  std::vector<heard_t> heard;
};

const quiver::guid_t logged_in = i_account_logged_in_notification_t::interface_id;
const quiver::guid_t logged_out = i_account_logged_out_notification_t::interface_id;

account_server_t::account_t account(const std::string& name) {
  account_server_t::account_t a;
  a.name = name;
  a.password = "pw of " + name;
  a.first_name = "Ann";
  a.surname = "Lee";
  a.iterations = 1000;
  return a;
}

// The service for `user` on a fiber with a runtime, its cache and
// notification service published (each only when asked for).
struct bench_t {
  bench_t(bool with_cache = true) : scope(0, quiver::make_fiber_dispatcher()) {
    if (with_cache) {
      cache = base::auto_acquire_t<fake_cache_t>(new fake_cache_t());
      quiver::publish_locally(app::account_info_cache_key(user),
                              i_account_info_cache_t::interface_id, cache.get());
    }
    quiver::publish_locally(spine::notification_service_key(user),
                            spine::i_notification_service_t::interface_id, notifications.get());
    service = account_service_ref_t(new account_service_t(user));
  }
  ~bench_t() {
    service.reset();
    quiver::unpublish_locally(app::account_info_cache_key(user));
    quiver::unpublish_locally(spine::notification_service_key(user));
  }
  quiver::runtime_scope_t scope;
  base::auto_acquire_t<fake_cache_t> cache;
  base::auto_acquire_t<fake_notifications_t> notifications{new fake_notifications_t()};
  base::auto_acquire_t<fake_listener_t> listener{new fake_listener_t()};
  account_service_ref_t service;
};

TEST(account_status_test, the_code_word_decides_whatever_the_category) {
  struct row_t {
    result_t result;
    account_status_t status;
  } rows[] = {
      {result_t::from_tqnet_code(tqnet_success), account_status_t::success},
      {result_t::from_result_code(result_timeout), account_status_t::timeout},
      {result_t::from_tqnet_code(4), account_status_t::timeout},
      {result_t::from_tqnet_code(tqnet_auth_denied), account_status_t::invalid_credentials},
      {result_t::from_tqnet_code(tqnet_not_verified), account_status_t::not_verified},
      {result_t::from_tqnet_code(tqnet_conflict), account_status_t::email_in_use},
      {result_t::from_tqnet_code(tqnet_pw_policy_violation), account_status_t::weak_password},
      {result_t::from_tqnet_code(41), account_status_t::organisation_not_found},
      {result_t::from_tqnet_code(tqnet_auth_required), account_status_t::authentication_required},
      {result_t::from_tqnet_code(tqnet_postponed), account_status_t::unknown_error},
      {result_t::from_tqnet_code(42), account_status_t::unknown_error},
      {result_t::from_result_code(result_aborted), account_status_t::unknown_error},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(account_status_from_result(row.result), row.status) << row.result.code;
  }
  EXPECT_STREQ(account_status_name(account_status_t::organisation_not_found), "org_not_found");
  EXPECT_STREQ(account_status_name(static_cast<account_status_t>(77)), "unknown");
}

TEST(account_status_test, login_states_and_method_codes_outside_the_known_ones_read_as_zero) {
  const std::uint8_t states[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {255, 0}};
  for (const auto& s : states) EXPECT_EQ(account_login_state_from_byte(s[0]), s[1]);
  for (std::uint32_t m = 0; m < 256; ++m) {
    const bool known = m == 1 || m == 2 || m == 3 || m == 11 || m == 21 || m == 22 || m == 23;
    EXPECT_EQ(account_auth_method_from_byte(static_cast<std::uint8_t>(m)), known ? m : 0) << m;
  }
}

TEST(account_service_offline_test, without_a_relay_connection_every_answer_is_offline) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    bench_t b;
    b.cache->info = test::full_record();
    const listener_ref_t to(b.listener.get());
    b.service->account_login("ann@example.org", "secret", to);
    // A failed login stores the empty record and posts nothing.
    EXPECT_EQ(b.cache->info.state, 0);
    EXPECT_EQ(b.cache->info.token.size(), 0u);
    EXPECT_TRUE(b.notifications->posted.empty());
    b.service->account_reset_password("ann@example.org", "", to);
    b.service->account_register("ann@example.org", "pw", "Ann", "Lee", true, to);
    // A logout posts the logged-out notification even so.
    b.service->account_logout(token_of("tok"), to);
    ASSERT_EQ(b.notifications->posted.size(), 1u);
    EXPECT_EQ(b.notifications->posted[0], logged_out);
    // The refresh neither answers nor arms a retry.
    b.service->account_refresh_token(to);
    EXPECT_EQ(b.service->refresh_timer(), 0u);
    ASSERT_EQ(b.listener->heard.size(), 4u);
    for (const heard_t& h : b.listener->heard) {
      EXPECT_EQ(h.status, account_status_t::offline) << h.method;
    }
    // The login information is stored back with the token given, and
    // retried; a second failure leaves one retry, a new one.
    b.cache->info = test::full_record();
    b.service->account_get_login_info(token_of("given"), to);
    const std::uint64_t first = b.service->login_info_timer();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(text_of(b.cache->info.token), "given");
    EXPECT_EQ(b.cache->info.state, 1);
    b.service->account_get_login_info(token_of("given"), to);
    EXPECT_NE(b.service->login_info_timer(), 0u);
    EXPECT_NE(b.service->login_info_timer(), first);
    EXPECT_EQ(b.listener->heard.back().method, "login_info");
    EXPECT_EQ(b.listener->heard.back().state, 1);
    // A timer id of neither retry does nothing.
    const int stores = b.cache->stores;
    b.service->on_timer(first);
    b.service->on_timer(999999);
    EXPECT_EQ(b.cache->stores, stores);
    b.service->quit();
    EXPECT_EQ(b.service->login_info_timer(), 0u);
  });
}

TEST(account_service_offline_test,
     a_disconnected_or_empty_listener_is_not_called_and_nothing_breaks) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    bench_t b(false);
    b.service->account_login("ann@example.org", "secret", listener_ref_t());
    b.service->account_logout(base::auto_blob_t(), listener_ref_t());
    // Without a cache the login-information timer has no token to ask with.
    b.service->account_get_login_info(token_of("t"), listener_ref_t());
    const std::uint64_t retry = b.service->login_info_timer();
    EXPECT_NE(retry, 0u);
    b.service->on_timer(retry);
    EXPECT_EQ(b.service->login_info_timer(), 0u);
    b.service->quit();
  });
}

class account_service_relay_test : public ::testing::Test {
 protected:
  account_service_relay_test() { std::signal(SIGPIPE, SIG_IGN); }

  template <class F>
  void with_service(F body) {
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      tqnet::test::socket_client_t client(tqnet::test::settings_of(relay));
      ASSERT_TRUE(tqnet::test::poll_until([&] { return client.registered(); }));
      {
        bench_t b;
        b.service->set_connection(client.manager->get_relay_conn());
        body(b);
        b.service->quit();
        EXPECT_EQ(b.notifications->unregistered.size(), 2u);
      }
    });
  }

  ::testing::test_relay_t relay{{{"r1", "127.0.0.1", 0}}};
  account_server_t& server = relay.accounts();
};

TEST_F(account_service_relay_test, a_login_stores_the_record_answers_and_posts_logged_in) {
  server.add_account(account("ann@example.org"));
  with_service([&](bench_t& b) {
    // Binding registered the provider for both notifications.
    EXPECT_EQ(b.notifications->registered, (std::vector<quiver::guid_t>{logged_in, logged_out}));
    const listener_ref_t to(b.listener.get());
    b.service->account_login("ann@example.org", "pw of ann@example.org", to);
    EXPECT_EQ(b.cache->info.state, 1);
    EXPECT_EQ(std::string(b.cache->info.account_name.c_str()), "ann@example.org");
    EXPECT_EQ(std::string(b.cache->info.first_name.c_str()), "Ann");
    const std::string token = text_of(b.cache->info.token);
    EXPECT_EQ(::testing::bytes_t(token.begin(), token.end()), server.last_token());
    ASSERT_EQ(b.listener->heard.size(), 1u);
    EXPECT_EQ(b.listener->heard[0].status, account_status_t::success);
    EXPECT_EQ(b.listener->heard[0].token, token);
    ASSERT_EQ(b.notifications->posted.size(), 1u);
    EXPECT_EQ(b.notifications->posted[0], logged_in);

    // The login information with that token reads the server's state back.
    b.service->account_get_login_info(b.cache->info.token, to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::success);
    EXPECT_EQ(b.listener->heard.back().state, 1);
    EXPECT_EQ(b.service->login_info_timer(), 0u);

    // A refresh replaces the token and keeps the user signed in.
    b.service->account_refresh_token(to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::success);
    EXPECT_NE(text_of(b.cache->info.token), token);
    EXPECT_EQ(text_of(b.cache->info.token), b.listener->heard.back().token);
    EXPECT_EQ(b.cache->info.state, 1);
    EXPECT_EQ(b.notifications->posted.size(), 1u);

    b.service->account_logout(b.cache->info.token, to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::success);
    EXPECT_EQ(b.cache->info.token.size(), 0u);
    EXPECT_FALSE(server.token_valid(::testing::bytes_t(token.begin(), token.end())));
    EXPECT_EQ(b.notifications->posted.back(), logged_out);
  });
}

TEST_F(account_service_relay_test, failed_logins_store_the_empty_record_and_post_nothing) {
  server.add_account(account("ann@example.org"));
  auto factor = account("two@example.org");
  factor.second_factor = true;
  factor.second_factor_code = "123456";
  server.add_account(factor);
  with_service([&](bench_t& b) {
    const listener_ref_t to(b.listener.get());
    struct row_t {
      const char* name;
      const char* password;
      account_status_t status;
    } rows[] = {
        {"ann@example.org", "wrong", account_status_t::invalid_credentials},
        // A second factor is asked for: postponed, which maps to unknown.
        {"two@example.org", "pw of two@example.org", account_status_t::unknown_error},
    };
    for (const row_t& row : rows) {
      b.cache->info = test::full_record();
      b.service->account_login(row.name, row.password, to);
      EXPECT_EQ(b.listener->heard.back().status, row.status) << row.name;
      EXPECT_EQ(b.listener->heard.back().token, "") << row.name;
      EXPECT_EQ(b.cache->info.state, 0) << row.name;
      EXPECT_EQ(b.cache->info.token.size(), 0u) << row.name;
      EXPECT_TRUE(b.cache->info.account_name.empty()) << row.name;
    }
    EXPECT_TRUE(b.notifications->posted.empty());
  });
}

TEST_F(account_service_relay_test,
       login_information_refused_for_want_of_a_login_stores_the_methods) {
  with_service([&](bench_t& b) {
    b.cache->info = test::full_record();
    b.cache->info.token = token_of("stale");
    const listener_ref_t to(b.listener.get());
    b.service->account_get_login_info(b.cache->info.token, to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::authentication_required);
    EXPECT_EQ(b.cache->methods, (auth_methods_t{1, 11, 21}));
    ASSERT_EQ(b.cache->providers.size(), 2u);
    EXPECT_EQ(std::string(b.cache->providers[0].c_str()), "example-id");
    EXPECT_EQ(b.cache->info.state, 0);
    EXPECT_EQ(b.cache->info.token.size(), 0u);
    EXPECT_EQ(b.service->login_info_timer(), 0u);
  });
}

TEST_F(account_service_relay_test, a_denied_refresh_logs_out_and_a_lost_one_retries) {
  server.add_account(account("ann@example.org"));
  with_service([&](bench_t& b) {
    const listener_ref_t to(b.listener.get());
    b.service->account_login("ann@example.org", "pw of ann@example.org", to);
    ASSERT_EQ(b.cache->info.state, 1);
    const account_info_t signed_in = b.cache->info;

    // Unanswered: a time-out, the record kept, a retry armed, nobody told.
    server.script_failure(14, account_server_t::silence);
    b.service->requests().set_timeout_for_test(300);
    b.service->account_refresh_token(to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::timeout);
    EXPECT_EQ(b.listener->heard.back().token, "");
    EXPECT_EQ(text_of(b.cache->info.token), text_of(signed_in.token));
    EXPECT_EQ(b.cache->info.state, 1);
    const std::uint64_t retry = b.service->refresh_timer();
    EXPECT_NE(retry, 0u);
    EXPECT_EQ(b.notifications->posted.size(), 1u);

    // The retry fires and is denied: logged out, token wiped, no retry.
    server.script_failure(14, account_server_t::denied);
    b.service->on_timer(retry);
    EXPECT_EQ(b.cache->info.state, 0);
    EXPECT_EQ(b.cache->info.token.size(), 0u);
    EXPECT_EQ(std::string(b.cache->info.account_name.c_str()), "ann@example.org");
    EXPECT_EQ(b.service->refresh_timer(), 0u);
    EXPECT_EQ(b.notifications->posted.back(), logged_out);
    // The retry had no listener: the last answer heard is still the time-out.
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::timeout);
  });
}

TEST_F(account_service_relay_test, registration_and_password_reset_answer_with_the_servers_word) {
  server.add_account(account("taken@example.org"));
  with_service([&](bench_t& b) {
    const listener_ref_t to(b.listener.get());
    b.service->account_register("new@example.org", "a long Passw0rd!", "New", "User", false, to);
    EXPECT_EQ(b.listener->heard.back().method, "register");
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::success);
    EXPECT_TRUE(server.has_account("new@example.org"));
    b.service->account_register("taken@example.org", "a long Passw0rd!", "T", "U", false, to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::email_in_use);
    b.service->account_reset_password("taken@example.org", "", to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::success);
    b.service->account_reset_password("nobody@example.org", "", to);
    EXPECT_EQ(b.listener->heard.back().status, account_status_t::unknown_error);
  });
}

}  // namespace
}  // namespace account
