// A user's account adapter on a real main relay connection to the loopback
// test relay's account service: the test fiber is the requesting link and
// hears the answers, a table of records stands in for the core's store.

#include "service/handler/account_adapter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/error/result_codes.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "rpc/apartments/ipc_test_util.h"
#include "testing/account_server.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using ::testing::account_server_t;
using ::testing::bytes_t;
using tqnet::test::inbox;
using tqnet::test::poll_until;

// The test's own user: the actor's objects then live among its own.
const std::uint32_t user = static_cast<std::uint32_t>(::geteuid());

class records_t final : public i_account_records_t {
 public:
  void store(std::uint32_t for_user, const account::account_info_t& info) override {
    EXPECT_EQ(for_user, user);
    stored.push_back(info);
  }
  bool read(std::uint32_t, account::account_info_t& out) override {
    if (stored.empty()) return false;
    out = stored.back();
    return true;
  }
  std::uint8_t state() const { return stored.empty() ? 255 : stored.back().state; }
  bytes_t token() const {
    if (stored.empty()) return {};
    const auto& t = stored.back().token;
    return bytes_t(t.data(), t.data() + t.size());
  }
  std::vector<account::account_info_t> stored;
};

account_server_t::account_t account(const std::string& name, std::uint8_t method = 3) {
  account_server_t::account_t a;
  a.name = name;
  a.password = "pw of " + name;
  a.first_name = "Ann";
  a.surname = "Lee";
  a.method = method;
  return a;
}

account_request_ref_t request(std::uint8_t kind, std::uint32_t listener = 7) {
  account_request_ref_t made(new account_request_packet_t(kind));
  made->value = listener;
  return made;
}

account_request_ref_t login(const std::string& name, const std::string& password,
                            const std::string& provider = "") {
  account_request_ref_t made = request(rt_login);
  made->texts[0] = name.c_str();
  made->texts[1] = password.c_str();
  made->texts[3] = provider.c_str();
  return made;
}

// The answers that reached the test fiber so far (after a short settle).
std::vector<base::auto_acquire_t<account_packet_65_t>> answers(std::uint32_t wait_ms = 0,
                                                               std::size_t at_least = 0) {
  std::vector<base::auto_acquire_t<account_packet_65_t>> out;
  const auto take = [&] {
    auto& mail = inbox();
    for (auto it = mail.begin(); it != mail.end();) {
      if (auto* answer = fiber::msg_cast<account_answer_msg_t>(*it)) {
        out.push_back(tqnet::packet_from_ref<account_packet_65_t>(answer->packet));
        it = mail.erase(it);
      } else {
        ++it;
      }
    }
    return out.size() >= at_least;
  };
  if (at_least > 0) {
    poll_until(take, wait_ms == 0 ? 8000 : wait_ms);
  } else {
    tqnet::test::settle();
    take();
  }
  return out;
}

// The actor's runtime opens an inter-process apartment: a namespace and
// test root of the test's own.
class account_adapter_test : public quiver::test::ipc_fixture_t {
 protected:
  account_adapter_test() { std::signal(SIGPIPE, SIG_IGN); }

  template <class F>
  void with_adapter(F body, const std::string& settings = "") {
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      tqnet::test::socket_client_t client(tqnet::test::settings_of(relay) + settings);
      ASSERT_TRUE(poll_until([&] { return client.registered(); }));
      tqnet::request_client_t requests(client.manager->get_relay_conn(), &client);
      requests.set_settings(client.store.get());
      account_adapter_options_t options;
      options.provider_wait_ms = 600;
      {
        account_adapter_t adapter(user, &requests, records, client.store.get(), options);
        link = fiber::fiber_ref_t(fiber::current());
        body(adapter);
        adapter.stop();
      }
    });
  }
  void send(account_adapter_t& adapter, const account_request_ref_t& r) {
    adapter.on_request(r, link);
  }

  ::testing::test_relay_t relay{{{"r1", "127.0.0.1", 0}}};
  account_server_t& server = relay.accounts();
  records_t records;
  fiber::fiber_ref_t link;
};

TEST_F(account_adapter_test, a_sign_in_answers_only_through_the_record_and_arms_the_refresh) {
  server.add_account(account("ann@example.org"));
  with_adapter([&](account_adapter_t& adapter) {
    send(adapter, login("ann@example.org", "pw of ann@example.org"));
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    EXPECT_EQ(records.token(), server.last_token());
    EXPECT_EQ(std::string(records.stored.back().account_name.c_str()), "ann@example.org");
    // A token of an hour is refreshed after 48 minutes.
    EXPECT_EQ(adapter.last_refresh_delay_ms(), 48u * 60 * 1000);
    EXPECT_TRUE(answers().empty());

    // A wrong password: the failure answered to the asking listener.
    send(adapter, login("ann@example.org", "wrong"));
    const auto failed = answers(0, 1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->kind, rt_login);
    EXPECT_EQ(failed[0]->value, 7u);
    EXPECT_EQ(failed[0]->result, result_t::from_tqnet_code(tqnet_auth_denied));
    EXPECT_EQ(records.state(), 0);

    // A sign-in with the token of a sign-in the server knows.
    send(adapter, login("ann@example.org", "pw of ann@example.org"));
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    const bytes_t token = records.token();
    auto by_token = request(rt_account_info);
    by_token->token = base::auto_blob_t(token.data(), static_cast<std::uint32_t>(token.size()));
    records.stored.clear();
    send(adapter, by_token);
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    EXPECT_EQ(records.token(), token);

    // Signing out: no answer, the record empty, the token void at the server.
    auto out = request(rt_logout, 0);
    out->token = by_token->token;
    send(adapter, out);
    ASSERT_TRUE(poll_until([&] { return !server.token_valid(token); }));
    EXPECT_EQ(records.state(), 0);
    EXPECT_TRUE(records.token().empty());
    EXPECT_TRUE(answers().empty());
    // Nothing outstanding: a cancel changes nothing and says nothing.
    const std::size_t stores = records.stored.size();
    send(adapter, request(rt_abort, 0));
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(records.stored.size(), stores);
  });
}

TEST_F(account_adapter_test, a_provider_sign_in_completes_late_or_times_out_or_is_cancelled) {
  server.add_account(account("pat@example.org", 11));
  with_adapter([&](account_adapter_t& adapter) {
    send(adapter, login("", "", "example-id"));
    auto step = answers(0, 1);
    ASSERT_EQ(step.size(), 1u);
    EXPECT_EQ(step[0]->kind, rt_user_action_req);
    EXPECT_EQ(step[0]->result, result_t::from_tqnet_code(tqnet_postponed));
    ASSERT_EQ(step[0]->entries.size(), 1u);
    EXPECT_EQ(step[0]->entries[0].type, 1);
    EXPECT_EQ(std::string(step[0]->entries[0].second_text.c_str()),
              "https://sign-in.invalid/example-id");
    ASSERT_TRUE(step[0]->request);
    EXPECT_EQ(step[0]->request->kind, rt_login);
    ASSERT_EQ(server.held().size(), 1u);
    // The late reply signs the user in.
    ASSERT_TRUE(server.complete_sign_in(server.held()[0].key, "pat@example.org"));
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    EXPECT_EQ(std::string(records.stored.back().account_name.c_str()), "pat@example.org");
    EXPECT_TRUE(answers().empty());

    // Unanswered: after the wait, a time-out to the waiting link; the late
    // reply that comes after is ignored.
    send(adapter, login("", "", "example-id"));
    ASSERT_EQ(answers(0, 1).size(), 1u);
    const auto timed_out = answers(3000, 1);
    ASSERT_EQ(timed_out.size(), 1u);
    EXPECT_EQ(timed_out[0]->kind, rt_login);
    EXPECT_EQ(timed_out[0]->value, 0u);
    EXPECT_EQ(timed_out[0]->result, result_t::from_result_code(result_timeout));
    EXPECT_EQ(records.state(), 0);
    ASSERT_EQ(server.held().size(), 1u);
    ASSERT_TRUE(server.complete_sign_in(server.held()[0].key, "pat@example.org"));
    fiber::sleep(200);
    EXPECT_EQ(records.state(), 0);

    // Cancelled while waiting.
    send(adapter, login("", "", "example-id"));
    ASSERT_EQ(answers(0, 1).size(), 1u);
    send(adapter, request(rt_abort, 0));
    const auto aborted = answers(0, 1);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0]->kind, rt_login);
    EXPECT_EQ(aborted[0]->result, result_t::from_result_code(result_aborted));
    EXPECT_EQ(records.state(), 0);

    // A sign-out while a sign-in is open at the relay ends that request.
    send(adapter, login("", "", "example-id"));
    ASSERT_EQ(answers(0, 1).size(), 1u);
    send(adapter, request(rt_logout, 0));
    // (the cancelled sign-in's request was still open too)
    const auto ended = answers(0, 2);
    ASSERT_EQ(ended.size(), 2u);
    for (const auto& end : ended) {
      EXPECT_EQ(end->kind, rt_login);
      EXPECT_EQ(end->value, 0u);
      EXPECT_EQ(end->result, result_t::from_result_code(result_aborted));
    }
    // The wait it stood for ended with it: no time-out follows.
    fiber::sleep(900);
    EXPECT_TRUE(answers().empty());
  });
}

TEST_F(account_adapter_test, a_registration_waits_for_its_verification_then_signs_in) {
  with_adapter([&](account_adapter_t& adapter) {
    auto reg = request(rt_register);
    reg->texts[0] = "new@example.org";
    reg->texts[1] = "a long Passw0rd!";
    reg->texts[2] = "New";
    reg->texts[3] = "User";
    reg->text = "en";
    send(adapter, reg);
    const auto registered = answers(0, 1);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]->kind, rt_register);
    EXPECT_EQ(registered[0]->result, result_t::from_tqnet_code(tqnet_success));
    EXPECT_EQ(registered[0]->state, 2);
    EXPECT_EQ(records.state(), 2);
    ASSERT_TRUE(server.complete_registration("new@example.org"));
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    EXPECT_EQ(records.token(), server.last_token());

    // Cancelled, the verification that comes later is ignored.
    auto other = request(rt_register);
    other->texts[0] = "other@example.org";
    other->texts[1] = "a long Passw0rd!";
    send(adapter, other);
    ASSERT_EQ(answers(0, 1).size(), 1u);
    send(adapter, request(rt_abort, 0));
    tqnet::test::settle();
    ASSERT_TRUE(server.complete_registration("other@example.org"));
    fiber::sleep(200);
    EXPECT_EQ(records.state(), 2);
  });
}

TEST_F(account_adapter_test, the_refresh_timer_renews_the_token_and_a_denied_refresh_signs_out) {
  server.add_account(account("ann@example.org"));
  server.set_token_lifetime(1);
  with_adapter([&](account_adapter_t& adapter) {
    send(adapter, login("ann@example.org", "pw of ann@example.org"));
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    EXPECT_EQ(adapter.last_refresh_delay_ms(), 800u);
    const bytes_t first = records.token();
    ASSERT_TRUE(poll_until([&] { return records.state() == 1 && records.token() != first; }));
    EXPECT_EQ(records.token(), server.last_token());
    server.script_failure(14, account_server_t::denied);
    ASSERT_TRUE(poll_until([&] { return records.state() == 0; }));
    EXPECT_TRUE(records.token().empty());
    const std::size_t stores = records.stored.size();
    fiber::sleep(1200);
    EXPECT_EQ(records.stored.size(), stores);
  });
}

TEST_F(account_adapter_test, one_time_passwords_are_set_up_and_removed_with_the_record_flag) {
  server.add_account(account("ann@example.org"));
  with_adapter([&](account_adapter_t& adapter) {
    send(adapter, login("ann@example.org", "pw of ann@example.org"));
    ASSERT_TRUE(poll_until([&] { return records.state() == 1; }));
    const bytes_t token_bytes = records.token();
    const base::auto_blob_t token(token_bytes.data(),
                                  static_cast<std::uint32_t>(token_bytes.size()));
    const auto with_token = [&](std::uint8_t kind, const base::auto_blob_t& t) {
      auto made = request(kind);
      made->token = t;
      return made;
    };

    // The start answers as a user action carrying the setup data.
    send(adapter, with_token(rt_request_otp_setup, token));
    auto started = answers(0, 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->kind, rt_user_action_req);
    EXPECT_TRUE(result_is_success(started[0]->result));
    ASSERT_FALSE(started[0]->entries.empty());
    EXPECT_EQ(started[0]->entries[0].type, 3);
    EXPECT_GT(started[0]->entries[0].second_buffer.size(), 0u);

    // The user's code finishes it: the server and the record's flag agree.
    auto provide = with_token(rt_provide_otp_setup, token);
    provide->buffer = started[0]->entries[0].second_buffer;
    provide->texts[0] = "123456";
    send(adapter, provide);
    auto provided = answers(0, 1);
    ASSERT_EQ(provided.size(), 1u);
    EXPECT_EQ(provided[0]->kind, rt_provide_otp_setup);
    EXPECT_TRUE(result_is_success(provided[0]->result));
    EXPECT_TRUE(server.two_factor_enabled("ann@example.org"));
    EXPECT_EQ(records.stored.back().flags & 2u, 2u);
    EXPECT_EQ(records.token(), token_bytes);
    EXPECT_EQ(std::string(records.stored.back().account_name.c_str()), "ann@example.org");

    // A refused removal (no token) leaves the flag and says why.
    const std::size_t stores = records.stored.size();
    send(adapter, with_token(rt_request_otp_remove, base::auto_blob_t()));
    auto refused = answers(0, 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->kind, rt_request_otp_remove);
    EXPECT_EQ(refused[0]->result, result_t::from_tqnet_code(tqnet_auth_denied));
    EXPECT_EQ(records.stored.size(), stores);
    EXPECT_TRUE(server.two_factor_enabled("ann@example.org"));

    send(adapter, with_token(rt_request_otp_remove, token));
    auto removed = answers(0, 1);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(result_is_success(removed[0]->result));
    EXPECT_FALSE(server.two_factor_enabled("ann@example.org"));
    EXPECT_EQ(records.stored.back().flags & 2u, 0u);
    EXPECT_EQ(records.state(), 1);

    // With no record to read the flag lands on an empty one.
    records.stored.clear();
    send(adapter, provide);
    ASSERT_EQ(answers(0, 1).size(), 1u);
    ASSERT_EQ(records.stored.size(), 1u);
    EXPECT_EQ(records.stored.back().flags, 2u);
    EXPECT_EQ(records.state(), 0);
  });
}

TEST_F(account_adapter_test, with_the_feature_off_nothing_is_handled) {
  server.add_account(account("ann@example.org"));
  // Each text a boolean setting reads as false.
  for (const char* off : {"false", "f", "0"}) {
    SCOPED_TRACE(off);
    with_adapter(
        [&](account_adapter_t& adapter) {
          send(adapter, login("ann@example.org", "pw of ann@example.org"));
          send(adapter, request(rt_reset_password));
          fiber::sleep(300);
          EXPECT_TRUE(answers().empty());
          EXPECT_TRUE(records.stored.empty());
        },
        std::string("tq.features.user_account=") + off + "\n");
  }
}

TEST(account_request_type_test, names_of_the_kinds) {
  EXPECT_STREQ(account_request_type_name(rt_invalid), "rt_invalid");
  EXPECT_STREQ(account_request_type_name(rt_refresh_token), "rt_refresh_token");
  EXPECT_STREQ(account_request_type_name(13), "rt_unknown");
}

}  // namespace
}  // namespace app
