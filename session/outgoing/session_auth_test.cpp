#include "session/outgoing/session_auth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/error/exception.h"
#include "base/files/temp_dir_test_util.h"
#include "base/wire/data_reader.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/peer/password_answer_test_util.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"

namespace app {
namespace {

base::auto_blob_t bytes_of(std::size_t n, std::uint8_t value) {
  std::vector<std::uint8_t> bytes(n, value);
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(n));
}

template <class packet_class_t>
packet_class_t read_sent(const test::fake_packet_link_t::sent_t& sent) {
  EXPECT_EQ(sent.bytes.at(0), packet_class_t::header_word >> 8);
  base::prot::data_reader_be_t reader(sent.bytes.data() + 1,
                                      static_cast<std::uint32_t>(sent.bytes.size() - 1));
  return packet_class_t(reader);
}

class recording_prompt_t final : public i_auth_prompt_t {
 public:
  void show_dialog(std::uint32_t kind, const result_t&) override {
    calls.push_back("dialog " + std::to_string(kind));
  }
  void ask_password(std::uint8_t flags, std::uint32_t value) override {
    calls.push_back("password " + std::to_string(flags) + " " + std::to_string(value));
  }
  void ask_two_factor_code() override { calls.push_back("two-factor"); }
  std::vector<std::string> calls;
};

class session_auth_fixture_t : public ::testing::Test {
 protected:
  session_auth_fixture_t() {
    auth.set_nonce_source([] { return bytes_of(8, 0x33); });
  }

  auth_request_t password_request(std::uint32_t salt_count = 1) {
    auth_request_t request;
    request.kind = auth_request_t::kind_password;
    request.challenge = bytes_of(4, 0xab);
    request.salt_challenge = bytes_of(8, 0x22);
    request.salts = bytes_of(16 * salt_count, 0x11);
    request.dialog_flags = 2;
    request.dialog_value = 9;
    return request;
  }

  base::test::temp_dir_t dir;
  token_store_t stored{dir / "tokens", "tq.tqnet.auth_tokens"};
  token_store_t volatile_tokens{dir / "tokens", "tq.tqnet.connect_volatile_tokens"};
  test::fake_packet_link_t link;
  recording_prompt_t prompt;
  session_auth_t auth{&link, &prompt, &stored, &volatile_tokens};
};

// Worked out apart from this code:
// SHA-256(SHA-256("secret\0" + 16 x 0x11) + 8 x 0x22 + 8 x 0x33).
constexpr const char* secret_answer =
    "be3719cb59b92a2c5aa857d44029846b3238d3e80f628c245334b06264b6734c";

TEST_F(session_auth_fixture_t, the_password_answer_matches_the_worked_case) {
  auth.on_request(password_request());
  ASSERT_TRUE(link.sent.empty());
  EXPECT_EQ(prompt.calls, std::vector<std::string>({"password 2 9"}));
  EXPECT_EQ(auth.step(), session_auth_t::step_user_asked);

  auth.password_entered("secret", 1);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].queue, 3);
  auto answer = read_sent<password_answer_packet_t>(link.sent[0]);
  EXPECT_EQ(std::string(answer.nonce.to_hex().c_str()), "3333333333333333");
  EXPECT_EQ(std::string(answer.response.to_hex().c_str()), secret_answer);
  EXPECT_TRUE(answer.flag);

  // The controlled side's shared case accepts exactly this answer.
  const test::password_vector_t shared = test::password_vector();
  EXPECT_EQ(test::hex_of(shared.answer.data(), shared.answer.size()), secret_answer);
  EXPECT_EQ(std::string(answer.response.to_hex().c_str()),
            test::hex_of(shared.answer.data(), shared.answer.size()));

  // The salts are used once: a second entry sends nothing.
  auth.password_entered("secret", 0);
  EXPECT_EQ(link.sent.size(), 1u);
}

TEST_F(session_auth_fixture_t, three_salts_give_96_digest_bytes_in_salt_order) {
  auth_request_t request = password_request(3);
  // The middle salt differs, so the order shows.
  request.salts.data()[16] = 0x44;
  for (int i = 17; i < 32; ++i) request.salts.data()[i] = 0x44;
  auth.on_request(request);
  auth.password_entered("secret", 0);
  ASSERT_EQ(link.sent.size(), 1u);
  auto answer = read_sent<password_answer_packet_t>(link.sent[0]);
  ASSERT_EQ(answer.response.size(), 96u);
  std::string hex = answer.response.to_hex().c_str();
  EXPECT_EQ(hex.substr(0, 64), secret_answer);
  EXPECT_EQ(hex.substr(64, 64), "dd15a50e7346f4c9309758caad53a0b46b850d07e5726341e453553c0cb5a33f");
  EXPECT_EQ(hex.substr(128, 64), secret_answer);
}

TEST_F(session_auth_fixture_t, malformed_salts_send_nothing_and_stay) {
  struct case_t {
    std::uint32_t salt_bytes;
    std::uint32_t challenge_bytes;
  };
  for (case_t c : {case_t{0, 8}, case_t{15, 8}, case_t{16, 7}, case_t{16, 9}}) {
    session_auth_t fresh(&link, &prompt, &stored, &volatile_tokens);
    auth_request_t request = password_request();
    request.salts = bytes_of(c.salt_bytes, 0x11);
    request.salt_challenge = bytes_of(c.challenge_bytes, 0x22);
    fresh.on_request(request);
    fresh.password_entered("secret", 0);
    fresh.password_entered("secret", 0);
    EXPECT_TRUE(link.sent.empty()) << c.salt_bytes << " " << c.challenge_bytes;
  }
}

TEST_F(session_auth_fixture_t, the_callers_password_answers_the_first_request_once) {
  auth.set_password("secret");
  auth.on_request(password_request());
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(
      std::string(read_sent<password_answer_packet_t>(link.sent[0]).response.to_hex().c_str()),
      secret_answer);
  // A refusal asks the user: the caller's password is not tried again.
  auth.on_request(password_request());
  EXPECT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(prompt.calls.back(), "password 2 9");
}

TEST_F(session_auth_fixture_t, a_stored_token_is_sent_and_forgotten_when_refused) {
  stored.put(bytes_of(4, 0xab).to_hex(), bytes_of(6, 0x5a));
  auth.on_request(password_request());
  ASSERT_EQ(link.sent.size(), 1u);
  auto token = read_sent<session_packet_15_t>(link.sent[0]);
  EXPECT_EQ(token.kind, session_auth_t::token_stored);
  EXPECT_EQ(std::string(token.data.to_hex().c_str()), "5a5a5a5a5a5a");
  EXPECT_EQ(auth.step(), session_auth_t::step_token_sent);
  EXPECT_TRUE(prompt.calls.empty());

  // Asked again: the token was refused.
  auth.on_request(password_request());
  EXPECT_FALSE(stored.find(bytes_of(4, 0xab).to_hex()));
  EXPECT_EQ(prompt.calls, std::vector<std::string>({"password 2 9"}));
  EXPECT_EQ(link.sent.size(), 1u);
}

TEST_F(session_auth_fixture_t, a_volatile_token_is_consumed_on_the_first_request) {
  volatile_tokens.put(bytes_of(4, 0xab).to_hex(), bytes_of(3, 0x77));
  stored.put(bytes_of(4, 0xab).to_hex(), bytes_of(3, 0x5a));
  auth.set_peer_has_volatile_tokens(true);
  auth.on_request(password_request());
  ASSERT_EQ(link.sent.size(), 1u);
  auto token = read_sent<session_packet_15_t>(link.sent[0]);
  EXPECT_EQ(token.kind, session_auth_t::token_volatile);
  EXPECT_EQ(std::string(token.data.to_hex().c_str()), "777777");
  EXPECT_FALSE(volatile_tokens.find(bytes_of(4, 0xab).to_hex()));
  // The next request goes on with the stored token.
  auth.on_request(password_request());
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(read_sent<session_packet_15_t>(link.sent[1]).kind, session_auth_t::token_stored);
}

TEST_F(session_auth_fixture_t, a_peer_without_volatile_tokens_keeps_them) {
  volatile_tokens.put(bytes_of(4, 0xab).to_hex(), bytes_of(3, 0x77));
  auth.on_request(password_request());
  EXPECT_TRUE(link.sent.empty());
  EXPECT_TRUE(volatile_tokens.find(bytes_of(4, 0xab).to_hex()));
}

TEST_F(session_auth_fixture_t, wait_for_accept_never_consults_stored_tokens) {
  stored.put(bytes_of(4, 0xab).to_hex(), bytes_of(3, 0x5a));
  auth_request_t request = password_request();
  request.kind = auth_request_t::kind_wait_accept;
  auth.on_request(request);
  auth.on_request(request);
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(prompt.calls, std::vector<std::string>({"dialog 5", "dialog 5"}));
}

TEST_F(session_auth_fixture_t, wait_for_accept_with_auto_refuse_sends_logon_disabled) {
  auth_request_t request = password_request();
  request.kind = auth_request_t::kind_wait_accept;
  request.auto_refuse = true;
  auth.on_request(request);
  ASSERT_EQ(link.sent.size(), 1u);
  auto result = read_sent<session_result_packet_t>(link.sent[0]).result;
  EXPECT_EQ(result.category, 5);
  EXPECT_EQ(result.code, 7u);
}

TEST_F(session_auth_fixture_t, a_credential_goes_once_before_anything_else) {
  auth.set_credential(bytes_of(5, 0x01));
  stored.put(bytes_of(4, 0xab).to_hex(), bytes_of(3, 0x5a));
  auth.on_request(password_request());
  auth.on_request(password_request());
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(read_sent<session_packet_15_t>(link.sent[0]).kind, session_auth_t::token_credential);
  EXPECT_EQ(read_sent<session_packet_15_t>(link.sent[1]).kind, session_auth_t::token_stored);
}

TEST_F(session_auth_fixture_t, two_factor_asks_only_when_the_feature_is_on) {
  auth_request_t request = password_request();
  request.kind = auth_request_t::kind_two_factor;
  auth.on_request(request);
  EXPECT_TRUE(prompt.calls.empty());
  EXPECT_EQ(auth.step(), session_auth_t::step_token_tried);

  auth.set_two_factor_enabled(true);
  auth.on_request(request);
  EXPECT_EQ(prompt.calls, std::vector<std::string>({"two-factor"}));
  auth.two_factor_code_entered("123456");
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(std::string(read_sent<session_packet_51_t>(link.sent[0]).text.c_str()), "123456");
}

TEST_F(session_auth_fixture_t, issued_tokens_land_in_their_store) {
  auth.on_token_issued(0, bytes_of(2, 0xcd), bytes_of(2, 0x99));
  EXPECT_EQ(std::string(stored.find("cdcd")->to_hex().c_str()), "9999");

  // A one-time token without a pending restart is ignored.
  auth.on_token_issued(1, bytes_of(2, 0xef), bytes_of(2, 0x98));
  EXPECT_FALSE(volatile_tokens.find("efef"));
  EXPECT_TRUE(link.sent.empty());

  auth.set_restart_pending(3, "user", "pw");
  auth.on_token_issued(1, bytes_of(2, 0xef), bytes_of(2, 0x98));
  EXPECT_TRUE(volatile_tokens.find("efef"));
  EXPECT_EQ(std::string(auth.pending_volatile_key().c_str()), "efef");
  ASSERT_EQ(link.sent.size(), 1u);
  auto restart = read_sent<session_packet_1e_t>(link.sent[0]);
  EXPECT_EQ(restart.kind, session_packet_1e_t::kind_complete_texts);
  EXPECT_EQ(std::string(restart.text_a.c_str()), "user");
  EXPECT_EQ(std::string(restart.text_b.c_str()), "pw");

  auth.drop_pending_volatile(true);
  EXPECT_FALSE(volatile_tokens.find("efef"));
}

TEST_F(session_auth_fixture_t, token_files_are_owner_only_and_reject_bad_lines) {
  stored.put("abcd", bytes_of(2, 0x01));
  struct stat info {};
  ASSERT_EQ(::stat(stored.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "tokens").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::string file = stored.path();
  FILE* out = std::fopen(file.c_str(), "a");
  ASSERT_NE(out, nullptr);
  std::fputs("zz 0101\nabce\n  \nABCD 0202\nabcf 0303\n", out);
  std::fclose(out);
  EXPECT_FALSE(stored.find("zz"));
  EXPECT_FALSE(stored.find("ABCD"));
  EXPECT_EQ(std::string(stored.find("abcd")->to_hex().c_str()), "0101");
  EXPECT_EQ(std::string(stored.find("abcf")->to_hex().c_str()), "0303");
  EXPECT_THROW(stored.put("not hex", bytes_of(1, 1)), base::exception_t);
}

}  // namespace
}  // namespace app
