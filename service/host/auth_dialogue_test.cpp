/*
 * Drives authenticate() against a scripted peer and a fake session process, and checks the
 * outcome, the packet ids sent on each link and the credential the host ends up with. The base
 * fixture fills a settings store with one profile's password and fixes the clock and the
 * challenge, so digests and codes can be worked out beforehand. Each test hands run() a script
 * that reacts to the packets pushed to the peer; run() copies the results out for the checks.
 * Store, clock and code verifier belong to the fixture, so a second run() in the same test sees
 * what the first left behind, which the tests of reuse and replay depend on.
 */
#include "service/host/auth_dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/wire/data_writer.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/config_map_item.h"
#include "config/store/text_layer.h"
#include "fiber/test_helpers.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/password_answer_test_util.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_test_util.h"
#include "service/host/scripted_links_test_util.h"
#include "service/security/profile_passwords.h"
#include "service/security/security_test_util.h"
#include "service/security/two_factor.h"

namespace app {
namespace {

using test::deliver;
using test::scripted_peer_t;
using test::scripted_process_t;

base::auto_blob_t blob_of(const std::vector<std::uint8_t>& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
base::auto_blob_t blob_of(const test::digest_bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
std::string hex(const base::auto_blob_t& blob) { return test::str(blob.to_hex()); }

// The offered methods are a bit mask: 0x2 stands for the password, and the console-user tests add
// 0x1 to offer the user's answer as well.
constexpr std::uint32_t offer_password = 0x2;
// Microseconds since 1970. The product, 1.8e15, needs the 64-bit factors, and it divides by 1000
// without a remainder for the millisecond clock.
constexpr std::uint64_t now = 1800000000ull * 1000000ull;

// Base of the other fixtures here. It holds everything that has to outlast a single dialogue; the
// peer, the process link and the host are made anew in each run().
class auth_dialogue_test : public test::security_store_test {
 protected:
  void SetUp() override {
    security_store_test::SetUp();
    services_.store = &store_;
    // The worked case's profile: "secret" under the salt 16 x 0x11.
    const std::string hash = test::hex_of(vector_.stored_hash.data(), 32);
    const std::string salt = test::hex_of(vector_.salt.data(), 16);
    permission_profiles_t profiles(&store_);
    // The password settings are keyed by the profile's id, not by its name, so the id is looked up
    // before the key paths are built.
    const std::string id = test::str(profiles.id_of("_unattended_access"));
    set(config::config_location_system, ("tq.security.permission_profiles." + id + ".pwd").c_str(),
        hash.c_str());
    set(config::config_location_system, ("tq.security.permission_profiles." + id + ".salt").c_str(),
        salt.c_str());
    set(config::config_location_service, "tq.tqnet.pwd_hash", hash.c_str());
    set(config::config_location_service, "tq.tqnet.pwd_salt", salt.c_str());
    // The same challenge for each attempt, so one precomputed answer stays right however many
    // challenges the host sends.
    context_.draw_nonce = [this] { return blob_of(vector_.challenge); };
    context_.now_us = [this] { return clock_us_; };
    // Both clocks read clock_us_ when called and so give the same instant: 1800000000000000
    // microseconds here is 1800000000000 milliseconds there.
    context_.server_time_ms = [this] { return clock_us_ / 1000; };
    context_.verifier = &verifier_;
    // 20 bytes. They enter the logon token's digest, and their hex is the key under which volatile
    // tokens are stored.
    identity_ = base::auto_blob_t::from_hex("0102030405060708090a0b0c0d0e0f1011121314");
  }

  // What one dialogue left behind. Peer, process link and host end with the fiber's lambda, so
  // whatever a test checks must be copied in here first.
  struct run_t {
    std::uint32_t outcome = 0;
    std::vector<std::uint8_t> peer_ids;
    std::vector<std::uint8_t> process_ids;
    std::vector<test::sent_packet_t> pushed;
    std::vector<test::sent_packet_t> sent;
    // The reason code of the last 0x02 packet pushed to the peer; it stays 0 when none was sent.
    std::uint32_t end_code = 0;
    std::uint32_t credential_kind = session_credential_t::kind_none;
    permission_profile_t credential_profile;
    result_t end_reason;
  };

  // One dialogue; `script` answers each packet the host sends the peer
  // (`index` counts them) and may post to the process link too.
  using script_t = std::function<void(const test::sent_packet_t&, std::size_t index,
                                      scripted_peer_t& peer, test::fake_process_link_t& process)>;
  // By default the password alone is offered and failed attempts may be repeated. With `single`
  // set, a failed attempt ends the dialogue after its first challenge.
  run_t run(const script_t& script, std::uint32_t offered = offer_password, bool single = false) {
    run_t out;
    fiber::test::run_in_fiber([&] {
      scripted_peer_t peer;
      peer.info.client_id = 77;
      // The host must see the same identity that the tests use to compute logon tokens and to key
      // volatile tokens; with another one neither would match.
      peer.info.fingerprint = identity_;
      test::fake_process_link_t process;
      host_request_t request;
      request.session_type = 0x3d;
      session_host_t host(services_, steps_, request);
      host.bind(session_kind_incoming, &peer, &process);
      std::size_t index = 0;
      // The script runs inside the push, so its reply is posted before the host goes on. The index
      // rises with each packet pushed to the peer, not only with challenges, so a script that
      // counts attempts has to check the id too.
      peer.on_push = [&](const test::sent_packet_t& sent) { script(sent, index++, peer, process); };
      out.outcome = authenticate(host, context_, offered, single, false, nullptr);
      out.pushed = peer.pushed;
      out.peer_ids = test::ids_of(peer.pushed);
      out.sent = process.sent;
      out.process_ids = test::ids_of(process.sent);
      for (const auto& p : peer.pushed) {
        if (p.id() == 0x02) out.end_code = p.as<session_packet_02_b_t>()->reason.code;
      }
      out.credential_kind = host.credential().kind();
      out.credential_profile = host.credential().profile();
      out.end_reason = host.end_reason();
    });
    return out;
  }

  // Answers every challenge with `answer` (and the worked case's nonce).
  script_t answering(const base::auto_blob_t& answer, bool wants_token = false) {
    // The answer is captured by value because the script outlives this call; `this` is enough for
    // the nonce, as the fixture outlives both.
    return [answer, wants_token, this](const test::sent_packet_t& sent, std::size_t,
                                       scripted_peer_t& peer, test::fake_process_link_t&) {
      // Only a challenge gets a reply. Token, acceptance and end packets pass through here as well
      // and must not set off another answer.
      if (sent.id() != 0x03) return;
      deliver(peer.source(),
              new auth_response_packet_t(blob_of(vector_.nonce), answer, wants_token));
    };
  }

  test::password_vector_t vector_ = test::password_vector();
  test::fake_services_t services_;
  test::fake_steps_t steps_;
  // One verifier for all runs of a test, as for all sessions of a service; this is what makes a
  // code used in one run stale in the next.
  two_factor_verifier_t verifier_;
  auth_context_t context_;
  base::auto_blob_t identity_;
  // The dialogue's clock in microseconds. The lambdas read it at each call, so a change takes
  // effect without setting up the context again.
  std::uint64_t clock_us_ = now;
};

TEST_F(auth_dialogue_test, the_worked_password_case_gives_the_digests_of_its_rule) {
  // The stored hash as the profiles make it, the answer as the dialogue
  // expects it, both against OpenSSL computed here.
  const base::auto_blob_t stored = password_digest("secret", blob_of(vector_.salt));
  EXPECT_EQ(hex(stored), test::hex_of(vector_.stored_hash.data(), 32));
  const base::auto_blob_t answer =
      password_answer(stored, blob_of(vector_.challenge), blob_of(vector_.nonce));
  EXPECT_EQ(hex(answer), test::hex_of(vector_.answer.data(), 32));
  // The answer must depend on the nonces; sending back the stored hash itself would make the
  // challenge pointless.
  EXPECT_NE(hex(answer), hex(stored));
}

// An answer is cut into 32-byte chunks, one per profile that could match, and a trailing part
// shorter than that is not compared. With one profile only the first chunk counts.
TEST_F(auth_dialogue_test, a_password_answer_is_checked_chunk_by_chunk) {
  const base::auto_blob_t right = blob_of(vector_.answer);
  base::auto_blob_t wrong = right.clone();
  // One flipped bit keeps the length right, so this case fails on the comparison and not on the
  // size.
  wrong.data()[0] ^= 1;
  const base::auto_blob_t junk(std::vector<std::uint8_t>(8, 0x44).data(), 8);
  struct case_t {
    const char* name;
    base::auto_blob_t answer;
    std::uint32_t outcome;
  };
  // In whole chunks: 40 bytes give one with 8 left over, 31 give none, and wrong plus right gives
  // 64 bytes, so two.
  const case_t cases[] = {
      {"exact", right, auth_password},
      // 40 bytes: only the first chunk is whole, and it is the right one.
      {"40 bytes", base::auto_blob_t::concat(right, junk), auth_password},
      {"wrong", wrong, auth_failed},
      {"short", right.slice(0, 31), auth_failed},
      // One profile: a right second chunk is never looked at.
      {"right second chunk", base::auto_blob_t::concat(wrong, right), auth_failed},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const run_t r = run(answering(c.answer));
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == auth_password) {
      // 0x03 is the challenge and 0x05 closes a successful dialogue; 0x02 takes its place on
      // failure.
      EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x05}));
      // The proven profile goes to the session process whole, without its
      // secrets: a console user's backend cannot read the service's files.
      EXPECT_EQ(r.credential_kind, session_credential_t::kind_whole_profile);
      // The name shows that a real profile came through; without this check an empty credential
      // would pass the two that follow.
      EXPECT_FALSE(r.credential_profile.name.empty());
      EXPECT_TRUE(r.credential_profile.password_hash_text.empty());
      EXPECT_TRUE(r.credential_profile.password_salt_text.empty());
      // The challenge carries the nonce and the profile's salt.
      auto challenge = r.pushed[0].as<auth_challenge_packet_t>();
      EXPECT_EQ(hex(challenge->challenge), hex(blob_of(vector_.challenge)));
      EXPECT_EQ(hex(challenge->salt), hex(blob_of(vector_.salt)));
    } else {
      // Three challenges, then the failure.
      EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x03, 0x03, 0x02}));
      EXPECT_EQ(r.end_code, std::uint32_t{desk_rt_auth_failed});
    }
  }
}

TEST_F(auth_dialogue_test, single_attempt_mode_fails_even_a_right_password) {
  // The answer is the one that gets in elsewhere, so only the `single` flag can account for the
  // failure.
  const run_t r = run(answering(blob_of(vector_.answer)), offer_password, true);
  EXPECT_EQ(r.outcome, auth_failed);
  EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x02}));

  // A wrong answer, then the right one: the second attempt still gets in.
  base::auto_blob_t wrong = blob_of(vector_.answer).clone();
  wrong.data()[5] ^= 0x80;
  // No `single` here, so a second challenge follows the wrong answer. Challenges are the first
  // packets pushed, which makes index 0 the first attempt and index 1 the second.
  const run_t second = run([&](const test::sent_packet_t& sent, std::size_t index,
                               scripted_peer_t& peer, test::fake_process_link_t&) {
    if (sent.id() != 0x03) return;
    deliver(peer.source(),
            new auth_response_packet_t(blob_of(vector_.nonce),
                                       index == 0 ? wrong : blob_of(vector_.answer), false));
  });
  EXPECT_EQ(second.outcome, auth_password);
}

TEST_F(auth_dialogue_test, a_logon_token_is_issued_and_accepted_later) {
  // Set before the first run, since the same setting governs both issuing the token and taking it
  // back later.
  system("tq.security.allow_logon_token", "true");
  const run_t first = run(answering(blob_of(vector_.answer), true));
  ASSERT_EQ(first.outcome, auth_password);
  // The token goes out between challenge and acceptance, so it is pushed[1] below.
  ASSERT_EQ(first.peer_ids, (std::vector<std::uint8_t>{0x03, 0x1a, 0x05}));
  const auto issued = first.pushed[1].as<session_packet_1a_t>();
  // Kind 1 is the logon token; the same number goes back with it when it is presented.
  EXPECT_EQ(issued->credential_kind, 1u);
  // The token salt was made and kept; the token follows its rule.
  const base::auto_blob_t token_salt =
      base::auto_blob_t::from_hex(read("tq.tqnet.token_salt").c_str());
  // The test never wrote a salt, so a value here can only come from the first run.
  ASSERT_EQ(token_salt.size(), 16u);
  EXPECT_EQ(
      hex(issued->credential),
      hex(logon_token(blob_of(vector_.stored_hash), blob_of(vector_.salt), identity_, token_salt)));

  const base::auto_blob_t token = issued->credential.clone();
  auto presenting = [&token](const test::sent_packet_t& sent, std::size_t, scripted_peer_t& peer,
                             test::fake_process_link_t&) {
    if (sent.id() == 0x03) deliver(peer.source(), new session_packet_1a_t(token, 1));
  };
  // No password is sent this time. The token alone has to match what the host works out from the
  // stored hash, salt and token salt.
  const run_t second = run(presenting);
  EXPECT_EQ(second.outcome, auth_token);
  EXPECT_EQ(second.peer_ids, (std::vector<std::uint8_t>{0x03, 0x05}));

  // A new token salt invalidates it.
  set(config::config_location_service, "tq.tqnet.token_salt", "00000000000000000000000000000000");
  // The token salt is part of the hashed input, so replacing it voids the tokens issued under the
  // old one while the password stays as it is.
  EXPECT_EQ(run(presenting).outcome, auth_failed);
}

TEST_F(auth_dialogue_test, a_token_salt_that_is_no_hex_never_matches) {
  system("tq.security.allow_logon_token", "true");
  set(config::config_location_service, "tq.tqnet.token_salt", "not hex");
  // The token with no salt at all, as an empty salt would make it.
  const base::auto_blob_t token = logon_token(blob_of(vector_.stored_hash), blob_of(vector_.salt),
                                              identity_, base::auto_blob_t(nullptr, 0));
  // If unreadable hex were taken as an empty salt, this token would match exactly. The failure
  // shows that such a salt turns tokens off.
  const run_t r = run([&](const test::sent_packet_t& sent, std::size_t, scripted_peer_t& peer,
                          test::fake_process_link_t&) {
    if (sent.id() == 0x03) deliver(peer.source(), new session_packet_1a_t(token, 1));
  });
  EXPECT_EQ(r.outcome, auth_failed);
  // And none is issued with it.
  const run_t issuing = run(answering(blob_of(vector_.answer), true));
  // The password still gets in; only the 0x1a packet is left out, although the peer asked for a
  // token.
  EXPECT_EQ(issuing.peer_ids, (std::vector<std::uint8_t>{0x03, 0x05}));
}

class volatile_token_test : public auth_dialogue_test {
 protected:
  // Writes both records of a volatile token under the peer's identity: its digest with the issue
  // time, and the permissions it grants. Each is stored before the run so that the dialogue finds
  // it.
  void store_token(std::uint64_t issued) {
    const base::string_t key = identity_.to_hex();
    config::config_map_item_t tokens(&store_, config::config_location_service,
                                     "tq.tqnet.accept_volatile_tokens", {}, false);
    tokens.set(key, volatile_token_value(token_, issued));
    tokens.store();
    session_permissions_packet_t permissions(0);
    permissions.set(2, 9);
    // Id 2 is set twice on purpose: three calls but two ids, and the later state, 11, is the one
    // expected at the session process.
    permissions.set(2, 11);
    permissions.set(0, 1);
    base::byte_buffer_t buffer;
    base::prot::data_writer_le_t writer(buffer);
    permissions.write_fields(writer);
    config::config_map_item_t infos(&store_, config::config_location_service,
                                    "tq.tqnet.accept_volatile_tokens_info", {}, false);
    // The map holds text, so the serialized permissions go in as hex.
    infos.set(key, base::auto_blob_t(buffer.peek(buffer.size()), buffer.size()).to_hex());
    infos.store();
  }
  // Presents the token as kind 2 to whichever opening packet comes, 0x03 or 0x18. As a single
  // attempt, a refused token ends the dialogue at once.
  run_t present() {
    return run(
        [this](const test::sent_packet_t& sent, std::size_t, scripted_peer_t& peer,
               test::fake_process_link_t&) {
          if (sent.id() == 0x03 || sent.id() == 0x18) {
            deliver(peer.source(), new session_packet_1a_t(token_, 2));
          }
        },
        offer_password, true);
  }
  // Builds its map item anew at each call, so it reports the store as the last run left it.
  bool stored() {
    config::config_map_item_t tokens(&store_, config::config_location_service,
                                     "tq.tqnet.accept_volatile_tokens", {}, false);
    base::string_t value;
    return tokens.get(identity_.to_hex(), value);
  }

  base::auto_blob_t token_ = base::auto_blob_t::from_hex("00112233445566778899aabbccddeeff");
};

TEST_F(volatile_token_test, holds_from_one_microsecond_to_below_two_hours_and_once) {
  // An age of 1 microsecond, the youngest that is accepted.
  store_token(now - 1);
  const run_t r = present();
  EXPECT_EQ(r.outcome, auth_token);
  EXPECT_EQ(r.credential_kind, session_credential_t::kind_whole_profile);
  // The token's permissions go to the session process, each id once.
  ASSERT_EQ(r.process_ids, (std::vector<std::uint8_t>{0x2c}));
  const auto chosen = r.sent[0].as<session_permissions_packet_t>();
  EXPECT_EQ(chosen->kind, session_permissions_packet_t::kind_accepted);
  ASSERT_EQ(chosen->entries.size(), 2u);
  EXPECT_EQ(chosen->find(2)->state, 11u);
  EXPECT_FALSE(stored());
  // A second presentation finds nothing.
  EXPECT_EQ(present().outcome, auth_failed);

  // Ages of 0, of -5, which wraps to 2^64 - 5 as an unsigned number, and of exactly 7200000000.
  // All lie outside [1, life), so a token from the future fails without a test of its own.
  for (const std::uint64_t issued : {now, now + 5, now - volatile_token_life_us}) {
    store_token(issued);
    EXPECT_EQ(present().outcome, auth_failed) << issued;
    EXPECT_FALSE(stored()) << "a token is tried once";
  }
  // Age 7199999999, the oldest that still holds.
  store_token(now - volatile_token_life_us + 1);
  EXPECT_EQ(present().outcome, auth_token);

  // The store never holds the token itself, and a clear token is no entry.
  const std::string stored_text = test::str(volatile_token_value(token_, now - 1));
  EXPECT_EQ(stored_text.find(hex(token_)), std::string::npos);
  config::config_map_item_t tokens(&store_, config::config_location_service,
                                   "tq.tqnet.accept_volatile_tokens", {}, false);
  // The clear token with a fresh issue time.
  tokens.set(identity_.to_hex(), (hex(token_) + stored_text.substr(64)).c_str());
  tokens.store();
  EXPECT_EQ(present().outcome, auth_failed);
}

class two_factor_dialogue_test : public auth_dialogue_test {
 protected:
  // The base comes first, as it prepares the store that the key is written to. With a key set, a
  // right password is no longer enough.
  void SetUp() override {
    auth_dialogue_test::SetUp();
    key_ = new_two_factor_key();
    ASSERT_TRUE(set_two_factor_key(&store_, key_));
  }
  // Computed for the same instant as the dialogue's clock; if a test moved clock_us_, the two
  // would drift apart.
  std::string code_now() { return test::str(two_factor_codes(key_, now)[1]); }
  // The right password, then these codes one per two-factor request.
  run_t with_codes(std::vector<std::string> codes) {
    // The counter is a member because a lambda's copies are const. It carries over between runs,
    // so a test resets it before the next one. Once the codes run out, a request gets no reply.
    return run([this, codes](const test::sent_packet_t& sent, std::size_t, scripted_peer_t& peer,
                             test::fake_process_link_t&) {
      if (sent.id() == 0x03) {
        deliver(peer.source(),
                new auth_response_packet_t(blob_of(vector_.nonce), blob_of(vector_.answer), false));
      } else if (sent.id() == 0x4a && requests_ < codes.size()) {
        deliver(peer.source(), new session_packet_4b_t(0, codes[requests_++].c_str()));
      }
    });
  }

  base::auto_blob_t key_;
  std::size_t requests_ = 0;
};

TEST_F(two_factor_dialogue_test, a_code_completes_a_password_and_is_never_taken_twice) {
  const std::string code = code_now();
  const run_t r = with_codes({code});
  EXPECT_EQ(r.outcome, auth_two_factor);
  EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x4a, 0x05}));

  // The same code in a later session (a replay within its window).
  requests_ = 0;
  // Three tries with the used code, one for each request, so the dialogue runs to its end and does
  // not wait for a fourth reply.
  const run_t replay = with_codes({code, code, code});
  EXPECT_EQ(replay.outcome, auth_failed);
  EXPECT_EQ(replay.end_code, std::uint32_t{desk_rt_auth_failed});
}

TEST_F(two_factor_dialogue_test, wrong_codes_count_apart_from_password_attempts) {
  // Two wrong codes leave the third try; the password attempts are untouched.
  const run_t r = with_codes({"000000x", "", code_now()});
  EXPECT_EQ(r.outcome, auth_two_factor);
  EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x4a, 0x4a, 0x4a, 0x05}));
  requests_ = 0;
  const run_t failed = with_codes({"1", "2", "3"});
  EXPECT_EQ(failed.outcome, auth_failed);
  // A single 0x03 in the list: failed codes end the dialogue without a new password challenge.
  EXPECT_EQ(failed.peer_ids, (std::vector<std::uint8_t>{0x03, 0x4a, 0x4a, 0x4a, 0x02}));
}

TEST_F(two_factor_dialogue_test, a_code_nobody_asked_for_is_a_protocol_error) {
  const run_t r = run([this](const test::sent_packet_t& sent, std::size_t, scripted_peer_t& peer,
                             test::fake_process_link_t&) {
    // The code itself is right, so the refusal rests only on its coming before any 0x4a request.
    // No further challenge is sent.
    if (sent.id() == 0x03) deliver(peer.source(), new session_packet_4b_t(0, code_now().c_str()));
  });
  EXPECT_EQ(r.outcome, auth_refused);
  EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x02}));
  EXPECT_EQ(r.end_reason, result_t::from_result_code(result_protocol_error));
}

TEST_F(two_factor_dialogue_test, tokens_need_a_code_only_as_the_flags_say) {
  // Built in: logon tokens need a code, volatile tokens do not.
  EXPECT_TRUE(two_factor_applies(&store_, two_factor_logon_token));
  // Going by the cases below, bit 1 asks for a code with logon tokens and bit 2 with volatile
  // ones: 3 covers both, 1 only the first, 0 neither.
  EXPECT_FALSE(two_factor_applies(&store_, two_factor_volatile_token));
  system("tq.security.two_factor_auth_flags", "#3");
  EXPECT_TRUE(two_factor_applies(&store_, two_factor_volatile_token));
  system("tq.security.two_factor_auth_flags", "#1");
  EXPECT_TRUE(two_factor_applies(&store_, two_factor_logon_token));
  EXPECT_FALSE(two_factor_applies(&store_, two_factor_volatile_token));
  system("tq.security.two_factor_auth_flags", "0");
  // No flag lifts the code from a password; only the missing key at the end of this test does.
  EXPECT_TRUE(two_factor_applies(&store_, two_factor_password));
  EXPECT_FALSE(two_factor_applies(&store_, two_factor_logon_token));
  system("tq.security.two_factor_auth_flags", "x");
  // A value that is no number falls to the strict side and asks for a code even where the built-in
  // setting does not.
  EXPECT_TRUE(two_factor_applies(&store_, two_factor_volatile_token));
  ASSERT_TRUE(set_two_factor_key(&store_, base::auto_blob_t(nullptr, 0)));
  EXPECT_FALSE(two_factor_applies(&store_, two_factor_password));
}

TEST_F(auth_dialogue_test, the_console_users_answer_accepts_only_when_offered) {
  auto accepting = [](const test::sent_packet_t& sent, std::size_t, scripted_peer_t&,
                      test::fake_process_link_t& process) {
    // The user's answer arrives on the process link, not from the peer, so the dialogue has to
    // listen to both at once.
    if (sent.id() == 0x03) deliver(process.source(), new session_packet_01_t());
  };
  const run_t r = run(accepting, offer_password | 0x1);
  EXPECT_EQ(r.outcome, auth_accepted_by_user);
  EXPECT_EQ(r.credential_kind, session_credential_t::kind_accepted_by_user);
  EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x05}));

  // Not offered: ignored until the peer gives up.
  const run_t ignored = run(
      [](const test::sent_packet_t& sent, std::size_t, scripted_peer_t& peer,
         test::fake_process_link_t& process) {
        if (sent.id() != 0x03) return;
        deliver(process.source(), new session_packet_01_t());
        // An empty credential of kind 9 fails the attempt. Without it nothing would end the wait,
        // since the user's answer before it is ignored.
        deliver(peer.source(), new session_packet_1a_t(base::auto_blob_t(nullptr, 0), 9));
      },
      offer_password);
  EXPECT_EQ(ignored.outcome, auth_failed);
}

TEST_F(auth_dialogue_test, chat_of_the_deciding_user_reaches_the_peer_before_acceptance) {
  auto chatting = [](const test::sent_packet_t& sent, std::size_t, scripted_peer_t&,
                     test::fake_process_link_t& process) {
    if (sent.id() != 0x03) return;
    // The first payload byte is the inner packet's id: 0x1b is the chat, 0x33 stands for some
    // other packet. Both are posted ahead of the acceptance, so the dialogue meets them while
    // still undecided.
    for (const std::uint8_t id : {std::uint8_t{0x1b}, std::uint8_t{0x33}}) {
      auto* envelope = new channel_envelope_packet_t();
      const std::uint8_t payload[] = {id, 'h', 'i'};
      envelope->payload.append(payload, 3);
      envelope->queue = 5;
      deliver(process.source(), envelope);
    }
    deliver(process.source(), new session_packet_01_t());
  };
  const run_t r = run(chatting, offer_password | 0x1);
  EXPECT_EQ(r.outcome, auth_accepted_by_user);
  // The chat as it was, on its queue; the other envelope waits for the session.
  ASSERT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x03, 0x1b, 0x05}));
  // Only the payload reaches the peer, without its envelope, and the queue number is carried over.
  EXPECT_EQ(r.pushed[1].bytes, (std::vector<std::uint8_t>{0x1b, 'h', 'i'}));
  EXPECT_EQ(r.pushed[1].queue, 5u);
}

TEST_F(auth_dialogue_test, an_invitation_token_is_checked_by_the_session_process_when_served) {
  const base::auto_blob_t token = base::auto_blob_t::from_hex("a0a1a2a3");
  const config::builtin_text_t defaults = config::config_builtin_defaults();
  struct case_t {
    const char* what;
    bool service;
    const char* send;    // "tq.features.session_invitation.send"
    const char* accept;  // "tq.features.accept"; "" reads as not set
    std::uint8_t connection_flags;
    int answer;  // the session process's: -1 none, 0 refused, 1 accepted
    std::uint32_t outcome;
  };
  // Where the answer is -1, one condition is missing and the process must not even be asked; the
  // first two rows differ only in what the process replies.
  const case_t cases[] = {
      {"accepted", true, "true", "true", 0, 1, auth_token},
      {"refused", true, "true", "true", 0, 0, auth_refused},
      {"no invitation service", false, "true", "true", 0, -1, auth_failed},
      {"not sent", true, "false", "true", 0, -1, auth_failed},
      {"accept not set", true, "true", "", 0, -1, auth_failed},
      {"a flagged connection", true, "true", "true", 0x02, -1, auth_failed},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    services_.invitations = c.service;
    // The fake services are shared by all cases, so a 0x5e left from the accepted one would count
    // for the next.
    services_.to_processes.clear();
    // Settings without the program's own overrides, which switch sending
    // invitations off in this build.
    const std::string text = std::string("tq.features.session_invitation.send=") + c.send +
                             "\ntq.features.accept=" + c.accept + "\n";
    config::config_provider_t settings;
    // Defaults go in first and the case's own text above them, so only the two named features
    // differ between cases.
    settings.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(defaults.resource()));
    settings.add_layer(config::config_location_system,
                       std::make_unique<config::config_text_layer_t>(
                           text.c_str(), static_cast<std::uint32_t>(text.size())));
    services_.store = &settings;
    const run_t r = run([&](const test::sent_packet_t& sent, std::size_t index,
                            scripted_peer_t& peer, test::fake_process_link_t& process) {
      // Without passwords in these settings, each attempt opens with 0x18.
      if (sent.id() != 0x03 && sent.id() != 0x18) return;
      if (index == 0) {
        // The flags are set before the token is posted, so they are in place when the dialogue
        // looks at it.
        peer.flags = tqnet::connection_flags_t(c.connection_flags);
        deliver(peer.source(), new session_packet_1a_t(token, 4));
      } else if (index == 1 && c.answer >= 0) {
        // The process replies only once the second opening has gone to the peer, so the check is
        // still pending when the next attempt starts and must be accepted there.
        deliver(process.source(), new invitation_check_reply_packet_t(token, c.answer == 1));
      } else {
        // Ends each remaining attempt, so a case in which nobody is asked runs to auth_failed.
        deliver(peer.source(), new session_packet_1a_t(base::auto_blob_t(nullptr, 0), 9));
      }
    });
    EXPECT_EQ(r.outcome, c.outcome);
    const bool checked = c.answer >= 0;
    ASSERT_EQ(r.process_ids,
              checked ? std::vector<std::uint8_t>{0x60} : std::vector<std::uint8_t>{});
    if (checked) {
      EXPECT_EQ(r.sent[0].as<invitation_check_packet_t>()->token.to_hex(), token.to_hex());
    }
    const bool frontend_told = std::any_of(
        services_.to_processes.begin(), services_.to_processes.end(),
        [](const test::fake_services_t::to_process_t& sent) { return sent.packet.id() == 0x5e; });
    // The frontend hears of the invitation only once it has let the peer in, not when it is
    // refused.
    EXPECT_EQ(frontend_told, c.outcome == auth_token);
    if (c.outcome == auth_token) {
      EXPECT_EQ(r.credential_kind, session_credential_t::kind_invitation);
    }
    if (c.outcome == auth_refused) {
      EXPECT_EQ(r.end_reason, result_t::from_category_code(0, 35));
    }
    // The settings end with this pass of the loop, so the fixture's own store goes back in.
    services_.store = &store_;
  }
}

}  // namespace
}  // namespace app
