#include "net/http_auth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/crypto/digest.h"

namespace base {
namespace {

void fixed_cnonce(std::uint8_t out[8]) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(0xa0 + i);
}

http_challenge_t challenge(const char* scheme,
                           std::initializer_list<std::pair<const char*, const char*>> params,
                           std::initializer_list<const char*> qops = {}) {
  http_challenge_t c;
  c.scheme = scheme;
  for (auto& p : params) c.params.set(p.first, p.second);
  for (const char* q : qops) c.qop_options.append(q);
  return c;
}

data::hash_map_t<http_challenge_t> table(std::initializer_list<http_challenge_t> challenges) {
  data::hash_map_t<http_challenge_t> t;
  for (const http_challenge_t& c : challenges) t.set(c.scheme, c);
  return t;
}

auto_blob_t pw(const char* text) {
  return auto_blob_t(text, static_cast<std::uint32_t>(std::strlen(text)));
}

std::string hex_md5(const std::string& text) {
  const string_t hex = md5(text.data(), static_cast<std::uint32_t>(text.size())).to_hex();
  return hex.c_str();
}

std::string line_of(http_auth_t& auth) {
  string_t line;
  EXPECT_TRUE(result_is_success(
      auth.authorization_header("Proxy-Authorization", "connect", "h:443", auto_blob_t(), line)));
  return line.c_str();
}

TEST(http_auth, basic_line_and_its_failures) {
  http_auth_t auth;
  EXPECT_STREQ(auth.method_name().c_str(), "[none]");
  string_t line;
  EXPECT_EQ(auth.authorization_header("X", "CONNECT", "h", auto_blob_t(), line),
            result_t::from_result_code(result_not_supported));
  ASSERT_TRUE(
      result_is_success(auth.handle_challenge(table({challenge("basic", {{"realm", "r"}})}))));
  EXPECT_EQ(auth.authorization_header("X", "CONNECT", "h", auto_blob_t(), line),
            result_t::from_result_code(result_login_required));
  // A trailing NUL is not part of the password.
  auth.set_credentials("user", auto_blob_t("pass\0", 5));
  EXPECT_EQ(line_of(auth), "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n");
  auth.set_credentials("", pw("pass"));
  EXPECT_EQ(auth.authorization_header("X", "CONNECT", "h", auto_blob_t(), line),
            result_t::from_result_code(result_login_required));
  // Basic again after it was sent: wrong credentials.
  EXPECT_EQ(auth.handle_challenge(table({challenge("basic", {})})),
            result_t::from_result_code(result_login_failed));
  EXPECT_EQ(auth.handle_challenge(table({challenge("ntlm", {})})),
            result_t::from_result_code(result_not_supported));
}

TEST(http_auth, digest_is_preferred_and_computed_as_rfc_2617_says) {
  http_auth_t auth;
  auth.set_cnonce_source(fixed_cnonce);
  auth.set_credentials("Mufasa", pw("Circle Of Life"));
  ASSERT_TRUE(result_is_success(auth.handle_challenge(table(
      {challenge("basic", {{"realm", "r"}}),
       challenge("digest", {{"realm", "testrealm@host.com"}, {"nonce", "N1"}, {"opaque", "OP"}},
                 {"auth-int", "auth"})}))));
  EXPECT_STREQ(auth.method_name().c_str(), "Digest");
  ASSERT_EQ(auth.digest()->qop, http_digest_state_t::qop_auth);
  const std::string cnonce = "a0a1a2a3a4a5a6a7";
  const std::string ha1 = hex_md5("Mufasa:testrealm@host.com:Circle Of Life");
  const std::string ha2 = hex_md5("CONNECT:h:443");
  const std::string expected1 =
      "Proxy-Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\",nonce=\"N1\","
      "uri=\"h:443\",qop=auth,response=\"" +
      hex_md5(ha1 + ":N1:00000001:" + cnonce + ":auth:" + ha2) + "\",nc=00000001,cnonce=\"" +
      cnonce + "\",algorithm=MD5,opaque=\"OP\"\r\n";
  EXPECT_EQ(line_of(auth), expected1);
  EXPECT_NE(line_of(auth).find(",nc=00000002,"), std::string::npos);
  // Digest again without stale: wrong credentials; with stale, a new nonce
  // starts the count again.
  EXPECT_EQ(auth.handle_challenge(table({challenge("digest", {{"nonce", "N1"}}, {"auth"})})),
            result_t::from_result_code(result_login_failed));
  ASSERT_TRUE(result_is_success(auth.handle_challenge(
      table({challenge("digest", {{"nonce", "N2"}, {"stale", "TRUE"}}, {"auth"})}))));
  EXPECT_NE(line_of(auth).find(",nc=00000001,"), std::string::npos);
}

TEST(http_auth, digest_without_qop_sess_and_auth_int) {
  http_auth_t plain;
  plain.set_credentials("u", pw("p"));
  ASSERT_TRUE(result_is_success(
      plain.handle_challenge(table({challenge("digest", {{"realm", "r"}, {"nonce", "n"}})}))));
  const std::string ha1 = hex_md5("u:r:p");
  EXPECT_EQ(line_of(plain),
            "Proxy-Authorization: Digest username=\"u\",realm=\"r\",nonce=\"n\",uri=\"h:443\","
            "response=\"" +
                hex_md5(ha1 + ":n:" + hex_md5("CONNECT:h:443")) + "\",algorithm=MD5\r\n");

  http_auth_t sess;
  sess.set_cnonce_source(fixed_cnonce);
  sess.set_credentials("u", pw("p"));
  ASSERT_TRUE(result_is_success(sess.handle_challenge(table({challenge(
      "digest", {{"realm", "r"}, {"nonce", "n"}, {"algorithm", "MD5-sess"}}, {"auth-int"})}))));
  string_t line;
  ASSERT_TRUE(result_is_success(sess.authorization_header("A", "post", "/x", pw("body"), line)));
  const std::string cnonce = "a0a1a2a3a4a5a6a7";
  const std::string sess_ha1 = hex_md5(ha1 + ":n:" + cnonce);
  const std::string ha2 = hex_md5("POST:/x:" + hex_md5("body"));
  EXPECT_NE(std::string(line.c_str())
                .find("response=\"" +
                      hex_md5(sess_ha1 + ":n:00000001:" + cnonce + ":auth-int:" + ha2) + "\""),
            std::string::npos);
  EXPECT_NE(std::string(line.c_str()).find(",algorithm=MD5-sess\r\n"), std::string::npos);

  // Quoted texts with a line break or a quote would change the header.
  http_auth_t injected;
  EXPECT_EQ(injected.handle_challenge(
                table({challenge("digest", {{"nonce", "n"}, {"opaque", "o\r\nX: y"}})})),
            result_t::from_result_code(result_protocol_error));
  EXPECT_EQ(injected.handle_challenge(table({challenge("digest", {{"nonce", "n\""}})})),
            result_t::from_result_code(result_protocol_error));
  http_auth_t bad_user;
  bad_user.set_credentials("us\"er", pw("p"));
  ASSERT_TRUE(
      result_is_success(bad_user.handle_challenge(table({challenge("digest", {{"nonce", "n"}})}))));
  string_t ignored;
  EXPECT_EQ(bad_user.authorization_header("A", "CONNECT", "h:1", auto_blob_t(), ignored),
            result_t::from_result_code(result_invalid_argument));

  http_auth_t odd;
  EXPECT_EQ(odd.handle_challenge(
                table({challenge("digest", {{"nonce", "n"}, {"algorithm", "SHA-256"}})})),
            result_t::from_result_code(result_not_supported));
  EXPECT_EQ(odd.handle_challenge(table({challenge("digest", {{"realm", "r"}})})),
            result_t::from_result_code(result_protocol_error));
  EXPECT_EQ(odd.handle_challenge(table({challenge("digest", {{"nonce", "n"}}, {"other"})})),
            result_t::from_result_code(result_not_supported));
}

// Digest is preferred; a Digest challenge we cannot answer falls back to
// Basic when the proxy offers both, and fails as before when it does not.
TEST(http_auth, an_unanswerable_digest_falls_back_to_basic) {
  struct case_t {
    const char* what;
    http_challenge_t digest;
  };
  const case_t cases[] = {
      {"other algorithm", challenge("digest", {{"nonce", "n"}, {"algorithm", "SHA-512-256"}})},
      {"unknown qop", challenge("digest", {{"nonce", "n"}}, {"auth-conf"})},
      {"no nonce", challenge("digest", {{"realm", "r"}})},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    http_auth_t both;
    both.set_credentials("user", pw("pass"));
    ASSERT_TRUE(result_is_success(
        both.handle_challenge(table({c.digest, challenge("basic", {{"realm", "r"}})}))));
    EXPECT_STREQ(both.method_name().c_str(), "Basic");
    EXPECT_EQ(both.digest(), nullptr);
    EXPECT_EQ(line_of(both), "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n");
    // Basic refused in turn: the login failed.
    EXPECT_EQ(both.handle_challenge(table({c.digest, challenge("basic", {{"realm", "r"}})})),
              result_t::from_result_code(result_login_failed));

    http_auth_t digest_only;
    EXPECT_FALSE(result_is_success(digest_only.handle_challenge(table({c.digest}))));
  }
  http_auth_t answerable;
  answerable.set_credentials("user", pw("pass"));
  ASSERT_TRUE(result_is_success(answerable.handle_challenge(
      table({challenge("digest", {{"nonce", "n"}}), challenge("basic", {})}))));
  EXPECT_STREQ(answerable.method_name().c_str(), "Digest");
}

}  // namespace
}  // namespace base
