// The request client on a real main relay connection to the loopback test
// relay, whose account service answers from its own table: logins by every
// method, the second factor, registration, the single-step operations and
// the reachability the exchanges report.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "account/request_client.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "testing/account_server.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

using ::testing::account_server_t;
using ::testing::bytes_t;

std::string text(const base::string_t& value) { return value.c_str(); }
bytes_t bytes_of(const base::auto_blob_t& blob) {
  return bytes_t(blob.data(), blob.data() + blob.size());
}

result_t tq(std::uint32_t code) { return result_t::from_tqnet_code(code); }

account_server_t::account_t account(const std::string& name, std::uint8_t method,
                                    std::uint8_t digest = 2) {
  account_server_t::account_t a;
  a.name = name;
  a.password = "pw of " + name;
  a.first_name = "First";
  a.surname = "Last";
  a.method = method;
  a.digest = digest;
  a.key_length = digest == 3 ? 64 : 32;
  a.iterations = 1200;
  return a;
}

account_login_input_t input(const std::string& name, const std::string& password) {
  account_login_input_t in;
  in.account_name = name.c_str();
  in.password = password.c_str();
  return in;
}

// The requests of one kind the server has seen.
std::vector<::testing::account_request_t> seen(const account_server_t& server, std::uint8_t kind) {
  std::vector<::testing::account_request_t> out;
  for (const auto& request : server.requests())
    if (request.kind == kind) out.push_back(request);
  return out;
}

// The test fiber's status notifications so far, as {previous, new} pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> take_status() {
  test::settle();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  auto& mail = test::inbox();
  for (auto it = mail.begin(); it != mail.end();) {
    if (auto* change = fiber::msg_cast<request_client_t::status_changed_msg_t>(*it)) {
      out.emplace_back(change->previous, change->current);
      it = mail.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// The reply to a posted request once it arrives.
account_reply_ref_t posted_reply(std::uint32_t id) {
  account_reply_ref_t reply;
  test::poll_until([&] {
    auto& mail = test::inbox();
    for (auto it = mail.begin(); it != mail.end(); ++it) {
      auto* done = fiber::msg_cast<packet_conn_t::request_success_msg_t>(*it);
      if (done && done->id == id) {
        reply = packet_from_ref<account_reply_packet_t>(done->reply);
        mail.erase(it);
        return true;
      }
    }
    return false;
  });
  return reply;
}

// One registered client of a fresh relay, with a request client bound to
// its main relay connection.
template <class F>
void with_client(::testing::test_relay_t& relay, const std::string& settings, F body) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    test::socket_client_t client(test::settings_of(relay) + settings);
    ASSERT_TRUE(test::poll_until([&] { return client.registered(); }));
    request_client_t accounts(client.manager->get_relay_conn(), &client);
    accounts.set_settings(client.store.get());
    body(accounts, client);
  });
}

class account_relay_test : public ::testing::Test {
 protected:
  account_relay_test() { std::signal(SIGPIPE, SIG_IGN); }
  ::testing::test_relay_t relay{{{"r1", "127.0.0.1", 0}}};
  account_server_t& server = relay.accounts();
};

TEST_F(account_relay_test, a_derived_proof_signs_in_for_each_digest_and_the_token_works) {
  for (std::uint8_t digest : {1, 2, 3})
    server.add_account(account("d" + std::to_string(digest) + "@example.test", 3, digest));
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t&) {
    EXPECT_NE(accounts.owner(), nullptr);
    for (std::uint8_t digest : {1, 2, 3}) {
      const std::string name = "d" + std::to_string(digest) + "@example.test";
      account_login_output_t out;
      out.detail_list = {"stale"};
      ASSERT_EQ(accounts.login(input(name, "pw of " + name), out), tq(tqnet_success)) << name;
      EXPECT_EQ(bytes_of(out.token), server.last_token());
      EXPECT_EQ(text(out.account_name), name);
      EXPECT_EQ(text(out.first_name), "First");
      EXPECT_EQ(out.token_lifetime, 3600u);
      EXPECT_EQ(out.posted_request_id, 0u);
      ASSERT_EQ(out.detail_list.size(), 2u);
      EXPECT_EQ(text(out.detail_list[0]), "address_book");
      EXPECT_TRUE(out.steps.empty());
    }
    // Each login: a kind 2 by account name, then the proof the server checked.
    ASSERT_EQ(seen(server, 2).size(), 3u);
    EXPECT_EQ(seen(server, 2)[0].method, 1);
    ASSERT_EQ(seen(server, 3).size(), 3u);
    for (const auto& finish : seen(server, 3)) {
      EXPECT_EQ(finish.method, 3);
      EXPECT_EQ(finish.client_nonce.size(), 16u);
      EXPECT_TRUE(finish.password.empty());
    }

    // The token: login information (as the attachment), a refresh, a logout.
    const bytes_t first = server.last_token();
    const base::auto_blob_t token(first.data(), static_cast<std::uint32_t>(first.size()));
    account_login_info_t info;
    ASSERT_EQ(accounts.get_login_info(token, "", info), tq(tqnet_success));
    EXPECT_EQ(text(info.account_name), "d3@example.test");
    EXPECT_EQ(info.login_state, 1);
    EXPECT_EQ(info.token_lifetime, 3600u);
    EXPECT_EQ(seen(server, 1).back().attachment, first);
    base::auto_blob_t renewed;
    std::uint32_t lifetime = 0;
    ASSERT_EQ(accounts.refresh_token(renewed, lifetime), tq(tqnet_success));
    EXPECT_EQ(bytes_of(renewed), server.last_token());
    EXPECT_NE(bytes_of(renewed), first);
    EXPECT_EQ(lifetime, 3600u);
    ASSERT_EQ(accounts.logout(renewed), tq(tqnet_success));
    EXPECT_FALSE(server.token_valid(bytes_of(renewed)));
    // Signed out: the methods and providers come back instead, and only they.
    account_login_info_t after;
    after.account_name = "kept";
    ASSERT_EQ(accounts.get_login_info(renewed, "acme", after), tq(tqnet_auth_required));
    EXPECT_EQ(after.auth_methods, (std::vector<std::uint8_t>{1, 11, 21}));
    ASSERT_EQ(after.providers.size(), 2u);
    EXPECT_EQ(text(after.account_name), "kept");
    EXPECT_EQ(seen(server, 1).back().flags, 1u);
    // A refresh refused leaves no token bytes behind.
    std::uint32_t none = 5;
    EXPECT_EQ(accounts.refresh_token(renewed, none), tq(tqnet_auth_denied));
    EXPECT_EQ(renewed.size(), 0u);
    EXPECT_EQ(none, 0u);
  });
}

TEST_F(account_relay_test, wrong_passwords_and_out_of_bounds_parameters) {
  server.add_account(account("ann@example.test", 3));
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t&) {
    account_login_output_t out;
    EXPECT_EQ(accounts.login(input("ann@example.test", "wrong"), out), tq(tqnet_auth_denied));
    EXPECT_EQ(out.token.size(), 0u);
    EXPECT_EQ(accounts.login(input("nobody@example.test", "x"), out), tq(tqnet_not_found));
    // Parameters the client does not take: no second request goes out.
    const std::size_t finishes = seen(server, 3).size();
    const account_server_t::kdf_override_t refused[] = {
        {2, 32, 999}, {2, 32, 10000001}, {2, 8, 1000}, {2, 65, 1000}, {4, 32, 1000}};
    for (const auto& kdf : refused) {
      server.set_kdf_override(kdf);
      EXPECT_EQ(accounts.login(input("ann@example.test", "pw of ann@example.test"), out),
                tq(tqnet_not_supported))
          << int(kdf.digest) << " " << kdf.iterations << " " << int(kdf.key_length);
    }
    EXPECT_EQ(seen(server, 3).size(), finishes);
    server.set_kdf_override({});
    EXPECT_EQ(accounts.login(input("ann@example.test", "pw of ann@example.test"), out),
              tq(tqnet_success));
  });
}

TEST_F(account_relay_test, a_clear_password_goes_only_with_the_setting_on) {
  server.add_account(account("clear@example.test", 2));
  server.add_organisation({"acme", 22, ""});
  server.add_account(account("bob@acme", 3));
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t& client) {
    account_login_output_t out;
    EXPECT_EQ(accounts.login(input("clear@example.test", "pw of clear@example.test"), out),
              tq(tqnet_not_supported));
    account_login_input_t member = input("bob@acme", "pw of bob@acme");
    member.organisation = "acme";
    EXPECT_EQ(accounts.login(member, out), tq(tqnet_not_supported));
    EXPECT_TRUE(seen(server, 3).empty());

    client.store->set(8, request_client_t::key_clear_password, "true");
    ASSERT_EQ(accounts.login(input("clear@example.test", "pw of clear@example.test"), out),
              tq(tqnet_success));
    EXPECT_EQ(seen(server, 3).back().method, 2);
    EXPECT_EQ(seen(server, 3).back().password, "pw of clear@example.test");
    EXPECT_EQ(accounts.login(input("clear@example.test", "wrong"), out), tq(tqnet_auth_denied));
    // The organisation's member, by its own password method.
    ASSERT_EQ(accounts.login(member, out), tq(tqnet_success));
    EXPECT_EQ(text(out.organisation), "acme");
    const auto begin = seen(server, 2).back();
    EXPECT_EQ(begin.method, 21);
    EXPECT_EQ(begin.organisation, "acme");
    EXPECT_EQ(begin.account_name, "bob@acme");
    EXPECT_EQ(begin.flags, 1u);
    const auto finish = seen(server, 3).back();
    EXPECT_EQ(finish.method, 22);
    EXPECT_EQ(finish.organisation, "acme");
    EXPECT_EQ(finish.flags & 1, 1u);
  });
}

TEST_F(account_relay_test, provider_and_organisation_sign_ins_are_posted_and_completed_later) {
  server.add_account(account("pat@example.test", 3));
  server.add_organisation({"globex", 23, "globex-id"});
  server.add_organisation({"acme", 22, ""});
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t&) {
    std::uint8_t method = 0;
    base::string_t provider;
    EXPECT_EQ(accounts.query_organization("globex", method, provider), tq(tqnet_auth_required));
    EXPECT_EQ(method, 23);
    EXPECT_EQ(text(provider), "globex-id");
    EXPECT_EQ(seen(server, 2).back().account_name, "");
    EXPECT_EQ(accounts.query_organization("acme", method, provider), tq(tqnet_auth_required));
    EXPECT_EQ(method, 22);
    EXPECT_EQ(accounts.query_organization("initech", method, provider), tq(tqnet_not_found));
    // A success is no answer to a look-up: the outputs stay as they were.
    server.script_failure(2, account_server_t::bare_success);
    provider = "kept";
    EXPECT_EQ(accounts.query_organization("globex", method, provider), tq(tqnet_success));
    EXPECT_EQ(method, 22);
    EXPECT_EQ(text(provider), "kept");
    // And no login begins with it.
    account_login_output_t early;
    EXPECT_EQ(accounts.login(input("pat@example.test", "pw of pat@example.test"), early),
              tq(tqnet_success));
    EXPECT_EQ(early.token.size(), 0u);
    EXPECT_TRUE(seen(server, 3).empty());
    server.script_failure(2, account_server_t::none);

    account_login_input_t by_provider;
    by_provider.provider = "example-id";
    account_login_output_t out;
    ASSERT_EQ(accounts.login(by_provider, out), tq(tqnet_postponed));
    ASSERT_EQ(out.steps.size(), 1u);
    const account_login_step_t step = out.steps[0];
    EXPECT_EQ(step.step, account_login_step_t::step_provider_redirect);
    EXPECT_EQ(text(step.provider), "example-id");
    EXPECT_EQ(text(step.provider_address), "https://sign-in.invalid/example-id");
    EXPECT_EQ(out.auth_method, 11);
    ASSERT_NE(out.posted_request_id, 0u);
    ASSERT_TRUE(test::poll_until([&] { return server.held().size() == 1; }));
    EXPECT_EQ(server.held()[0].request_id, out.posted_request_id);
    EXPECT_EQ(seen(server, 3).back().provider_token, text(step.provider_token));
    // The user signs in at the provider: the reply comes to the posting fiber.
    ASSERT_TRUE(server.complete_sign_in(text(step.provider_token), "pat@example.test"));
    account_reply_ref_t done = posted_reply(out.posted_request_id);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->succeeded());
    EXPECT_EQ(text(done->account_name), "pat@example.test");
    EXPECT_EQ(bytes_of(done->token), server.last_token());

    // Through the organisation's provider, denied there this time.
    account_login_input_t member;
    member.organisation = "globex";
    account_login_output_t held;
    ASSERT_EQ(accounts.login(member, held), tq(tqnet_postponed));
    ASSERT_EQ(held.steps.size(), 1u);
    EXPECT_EQ(text(held.steps[0].provider), "globex-id");
    EXPECT_EQ(held.auth_method, 23);
    ASSERT_TRUE(test::poll_until([&] { return server.held().size() == 1; }));
    const auto finish = seen(server, 3).back();
    EXPECT_EQ(finish.method, 23);
    EXPECT_EQ(finish.organisation, "globex");
    EXPECT_EQ(finish.provider, "globex-id");
    EXPECT_EQ(finish.flags & 1, 1u);
    ASSERT_TRUE(server.deny_sign_in(text(held.steps[0].provider_token)));
    account_reply_ref_t refused = posted_reply(held.posted_request_id);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, tq(tqnet_auth_denied));
  });
}

TEST_F(account_relay_test, a_second_factor_postpones_until_the_code_is_given) {
  account_server_t::account_t guarded = account("sam@example.test", 3);
  guarded.second_factor = true;
  guarded.second_factor_code = "246810";
  server.add_account(guarded);
  server.add_account(account("lee@example.test", 3));
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t&) {
    account_login_input_t in = input("sam@example.test", "pw of sam@example.test");
    account_login_output_t out;
    ASSERT_EQ(accounts.login(in, out), tq(tqnet_postponed));
    ASSERT_EQ(out.steps.size(), 1u);
    EXPECT_EQ(out.steps[0].step, account_login_step_t::step_second_factor);
    EXPECT_TRUE(seen(server, 3).empty());
    in.second_factor_code = "000000";
    EXPECT_EQ(accounts.login(in, out), tq(tqnet_auth_denied));
    in.second_factor_code = "246810";
    ASSERT_EQ(accounts.login(in, out), tq(tqnet_success));
    EXPECT_EQ(out.account_flags & 2, 2u);
    const auto finish = seen(server, 3).back();
    EXPECT_EQ(finish.flags & 2, 2u);
    EXPECT_EQ(finish.second_factor_code, "246810");
    EXPECT_TRUE(finish.exact);

    // Two-factor enrolment for another account, then enabled and disabled.
    account_login_output_t lee;
    ASSERT_EQ(accounts.login(input("lee@example.test", "pw of lee@example.test"), lee),
              tq(tqnet_success));
    account_login_steps_t steps;
    ASSERT_EQ(accounts.begin_two_factor(lee.token, steps), tq(tqnet_success));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step, account_login_step_t::step_two_factor_enrolment);
    EXPECT_EQ(steps[0].enrolment_first.size(), 7u);
    EXPECT_EQ(steps[0].enrolment_second.size(), 20u);
    const base::auto_blob_t secret("0123456789", 10);
    ASSERT_EQ(accounts.enable_two_factor(secret, "123", "Phone", lee.token), tq(tqnet_success));
    EXPECT_TRUE(server.two_factor_enabled("lee@example.test"));
    EXPECT_EQ(seen(server, 12).back().two_factor_secret,
              bytes_t(secret.data(), secret.data() + 10));
    // The caller's secret is its own still.
    EXPECT_EQ(secret.data()[0], '0');
    ASSERT_EQ(accounts.disable_two_factor(lee.token), tq(tqnet_success));
    EXPECT_FALSE(server.two_factor_enabled("lee@example.test"));
    const base::auto_blob_t stranger("nope", 4);
    EXPECT_EQ(accounts.disable_two_factor(stranger), tq(tqnet_auth_denied));
    EXPECT_EQ(accounts.begin_two_factor(stranger, steps), tq(tqnet_auth_denied));
    EXPECT_EQ(steps.size(), 1u);
  });
}

account_registration_t new_account(const std::string& email, const std::string& password) {
  account_registration_t in;
  in.email = email.c_str();
  in.password = password.c_str();
  in.first_name = "New";
  in.surname = "Comer";
  in.nonce = base::auto_blob_t(bytes_t(32, 9).data(), 32);
  in.purpose = 2;
  in.language = "en";
  return in;
}

TEST_F(account_relay_test, registration_by_derived_key_and_its_late_completion) {
  server.add_account(account("taken@example.test", 3));
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t& client) {
    std::uint32_t posted = 7;
    ASSERT_EQ(accounts.register_account(new_account("new@example.test", "a long passw0rd"), posted),
              tq(tqnet_success));
    ASSERT_NE(posted, 0u);
    // Only the derived scheme is offered while the clear one is off.
    EXPECT_EQ(seen(server, 8).back().schemes, (bytes_t{3}));
    EXPECT_EQ(seen(server, 8).back().digests, (bytes_t{1, 2, 3}));
    const auto registered = seen(server, 9).back();
    EXPECT_TRUE(registered.exact);
    EXPECT_EQ(registered.method, 3);
    EXPECT_EQ(registered.proof,
              ::testing::account_derive(2, "a long passw0rd", {0x72, 0x65, 0x67}, 1000, 32));
    EXPECT_TRUE(registered.password.empty());
    ASSERT_TRUE(test::poll_until([&] { return server.held().size() == 1; }));
    EXPECT_EQ(server.held()[0].kind, 7);
    EXPECT_EQ(server.held()[0].request_id, posted);
    ASSERT_TRUE(server.complete_registration("new@example.test"));
    account_reply_ref_t done = posted_reply(posted);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->succeeded());
    EXPECT_EQ(done->kind, 7);
    EXPECT_EQ(text(done->account_name), "new@example.test");
    EXPECT_EQ(done->token_lifetime, 3600u);
    // The new account signs in by the key it registered.
    account_login_output_t out;
    EXPECT_EQ(accounts.login(input("new@example.test", "a long passw0rd"), out), tq(tqnet_success));

    // Refusals the server gives, and a relay that insists on the clear scheme.
    EXPECT_EQ(accounts.register_account(new_account("taken@example.test", "x"), posted),
              tq(tqnet_conflict));
    EXPECT_EQ(posted, 0u);
    server.script_failure(9, account_server_t::weak_password);
    EXPECT_EQ(accounts.register_account(new_account("weak@example.test", "x"), posted),
              tq(tqnet_pw_policy_violation));
    server.script_failure(9, account_server_t::none);
    server.set_registration_scheme(2, 2, 1000, 32, true);
    const std::size_t registrations = seen(server, 9).size();
    EXPECT_EQ(accounts.register_account(new_account("clear@example.test", "a long one"), posted),
              tq(tqnet_not_supported));
    EXPECT_EQ(seen(server, 9).size(), registrations);
    // With the setting on, both are offered and the clear one is taken.
    client.store->set(8, request_client_t::key_clear_password, "1");
    ASSERT_EQ(accounts.register_account(new_account("clear@example.test", "a long one"), posted),
              tq(tqnet_success));
    EXPECT_EQ(seen(server, 8).back().schemes, (bytes_t{3, 2}));
    EXPECT_EQ(seen(server, 9).back().password, "a long one");
    EXPECT_TRUE(seen(server, 9).back().exact);
    // Scheme 3 with parameters out of bounds: no registration goes out.
    server.set_registration_scheme(3, 2, 500, 32);
    EXPECT_EQ(accounts.register_account(new_account("late@example.test", "a long one"), posted),
              tq(tqnet_not_supported));
    EXPECT_FALSE(server.has_account("late@example.test"));
  });
}

TEST_F(account_relay_test, reachability_is_posted_once_per_change) {
  server.add_account(account("ann@example.test", 3));
  with_client(relay, "", [&](request_client_t& accounts, test::socket_client_t&) {
    accounts.add_status_listener();
    accounts.add_status_listener();
    accounts.set_timeout_for_test(400);
    EXPECT_EQ(accounts.reachability(), request_client_t::reachability_unknown);
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""), tq(tqnet_success));
    const auto reset = seen(server, 10).back();
    EXPECT_EQ(reset.organisation, "");
    EXPECT_EQ(reset.flags, 0u);
    EXPECT_EQ(take_status(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}}));
    // An error answer is an answer: still reachable, nothing posted.
    EXPECT_EQ(accounts.reset_password("nobody@example.test", "acme"), tq(tqnet_not_found));
    EXPECT_EQ(seen(server, 10).back().flags, 1u);
    EXPECT_TRUE(take_status().empty());

    server.script_failure(10, account_server_t::silence);
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""),
              result_t::from_result_code(result_timeout));
    EXPECT_EQ(accounts.reachability(), request_client_t::reachability_unreachable);
    EXPECT_EQ(take_status(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));
    // A malformed reply is dropped and its request times out.
    server.script_failure(10, account_server_t::truncated);
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""),
              result_t::from_result_code(result_timeout));
    server.script_failure(2, account_server_t::truncated);
    account_login_output_t out;
    EXPECT_EQ(accounts.login(input("ann@example.test", "pw of ann@example.test"), out),
              result_t::from_result_code(result_timeout));
    server.script_failure(2, account_server_t::none);
    // A reply of another type is a protocol error.
    server.script_failure(10, account_server_t::wrong_type);
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""),
              result_t::from_result_code(result_protocol_error));
    EXPECT_TRUE(take_status().empty());

    server.script_failure(10, account_server_t::none);
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""), tq(tqnet_success));
    EXPECT_EQ(take_status(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}}));
    accounts.remove_status_listener();
    server.script_failure(10, account_server_t::silence);
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""),
              result_t::from_result_code(result_timeout));
    EXPECT_TRUE(take_status().empty());
  });
}

TEST_F(account_relay_test, a_client_bound_again_leaves_the_first_connection_its_reader) {
  server.add_account(account("ann@example.test", 3));
  test::run_on_fiber([&](fiber::scheduler_t&) {
    test::socket_client_t first(test::settings_of(relay));
    test::socket_client_t second(test::settings_of(relay));
    ASSERT_TRUE(test::poll_until([&] { return first.registered() && second.registered(); }));
    request_client_t accounts;
    // Unbound: no request goes anywhere.
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""),
              result_t::from_result_code(result_invalid_state));
    accounts.set_connection(first.manager->get_relay_conn());
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""), tq(tqnet_success));
    accounts.set_connection(second.manager->get_relay_conn());
    EXPECT_EQ(accounts.connection().get(), second.manager->get_relay_conn().get());
    EXPECT_EQ(accounts.reset_password("ann@example.test", ""), tq(tqnet_success));
    // The first connection still reads account replies.
    account_request_ref_t request(new account_request_packet_t);
    request->kind = account_reset_password;
    request->account_name = "ann@example.test";
    packet_ref_t reply;
    EXPECT_EQ(first.manager->get_relay_conn()->send_request_and_wait(request, reply,
                                                                     base::auto_blob_t(), 5000),
              tq(tqnet_success));
    EXPECT_TRUE(packet_from_ref<account_reply_packet_t>(reply));
  });
}

}  // namespace
}  // namespace tqnet
