#include "base/crypto/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "base/crypto/crypto_test_util.h"
#include "base/crypto/digest.h"

namespace {

using base::aes_cipher_t;
using base::auto_blob_t;
using base::test::blob_of;
using base::test::blob_of_hex;
using base::test::hex_of;

const char* const nist_key = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const nist_iv = "000102030405060708090a0b0c0d0e0f";

TEST(aes, matches_the_nist_cbc_vector) {
  // SP 800-38A F.2.1; padding adds one block after the four.
  const auto_blob_t plain = blob_of_hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  aes_cipher_t cipher;
  EXPECT_EQ(cipher.block_size(), 16u);
  auto_blob_t out;
  ASSERT_TRUE(cipher.encrypt(blob_of_hex(nist_key), blob_of_hex(nist_iv), plain, out));
  ASSERT_EQ(out.size(), 80u);
  EXPECT_EQ(hex_of(out.slice(0, 64)),
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  auto_blob_t back;
  ASSERT_TRUE(cipher.decrypt(blob_of_hex(nist_key), blob_of_hex(nist_iv), out, back));
  EXPECT_EQ(back, plain);
}

TEST(aes, padded_sizes_round_trip) {
  aes_cipher_t cipher;
  const auto_blob_t key = blob_of_hex(nist_key);
  const auto_blob_t iv = blob_of_hex(nist_iv);
  const struct {
    uint32_t plain, cipher;
  } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {1000, 1008}};
  for (const auto& c : cases) {
    const auto_blob_t plain = blob_of(std::string(c.plain, 'p'));
    auto_blob_t sealed;
    ASSERT_TRUE(cipher.encrypt(key, iv, plain, sealed)) << c.plain;
    EXPECT_EQ(sealed.size(), c.cipher) << c.plain;
    auto_blob_t opened;
    ASSERT_TRUE(cipher.decrypt(key, iv, sealed, opened)) << c.plain;
    EXPECT_EQ(opened.size(), c.plain);
    EXPECT_EQ(opened, plain.is_valid() ? plain : auto_blob_t(uint32_t{0}));
  }
}

TEST(aes, failures_leave_out_untouched) {
  aes_cipher_t cipher;
  const auto_blob_t key = blob_of_hex(nist_key);
  const auto_blob_t iv = blob_of_hex(nist_iv);
  const auto_blob_t marker = blob_of("untouched");
  const auto_blob_t plain = blob_of("some plaintext of the datagram");
  auto_blob_t sealed;
  ASSERT_TRUE(cipher.encrypt(key, iv, plain, sealed));

  struct case_t {
    const char* what;
    bool encrypting;
    auto_blob_t key, iv, input;
  };
  const case_t cases[] = {
      {"short key", true, key.slice(0, 15), iv, plain},
      {"long key", true, blob_of(std::string(32, 'k')), iv, plain},
      {"short iv", true, key, iv.slice(0, 8), plain},
      {"iv without storage", true, key, auto_blob_t(), plain},
      {"key without storage", false, auto_blob_t(), iv, sealed},
      {"ciphertext not whole blocks", false, key, iv, sealed.slice(0, 20)},
      {"empty ciphertext", false, key, iv, auto_blob_t(uint32_t{0})},
      {"wrong key", false, blob_of_hex("000102030405060708090a0b0c0d0e0f"), iv, sealed},
  };
  for (const auto& c : cases) {
    auto_blob_t out = marker;
    const bool ok = c.encrypting ? cipher.encrypt(c.key, c.iv, c.input, out)
                                 : cipher.decrypt(c.key, c.iv, c.input, out);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(out, marker) << c.what;
  }
}

TEST(aes, password_forms_derive_the_shared_key) {
  aes_cipher_t cipher;
  const auto_blob_t iv = cipher.random_iv();
  ASSERT_EQ(iv.size(), 16u);
  EXPECT_NE(iv, cipher.random_iv());
  const auto_blob_t plain = blob_of("hello from the next machine");

  auto_blob_t sealed;
  ASSERT_TRUE(cipher.encrypt_with_password("shared text", iv, plain, sealed));
  // Peers derive the same key from the same text: PBKDF2-HMAC-SHA-256,
  // no salt, 1000 rounds, 16 bytes.
  auto_blob_t direct;
  ASSERT_TRUE(cipher.encrypt(base::pbkdf2_sha256("shared text", 11, 16), iv, plain, direct));
  EXPECT_EQ(sealed, direct);

  auto_blob_t opened;
  ASSERT_TRUE(cipher.decrypt_with_password("shared text", iv, sealed, opened));
  EXPECT_EQ(opened, plain);

  // A fixed IV so that the wrong password's result is the same every run.
  const auto_blob_t fixed_iv = blob_of_hex(nist_iv);
  ASSERT_TRUE(cipher.encrypt_with_password("shared text", fixed_iv, plain, sealed));
  auto_blob_t out = blob_of("untouched");
  EXPECT_FALSE(cipher.decrypt_with_password("other text", fixed_iv, sealed, out));
  EXPECT_EQ(out, blob_of("untouched"));
}

TEST(aes, cipher_table) {
  const struct {
    uint32_t kind;
    int nid;
  } cases[] = {{0, NID_undef},
               {4, NID_aes_128_ecb},
               {5, NID_aes_128_cbc},
               {6, NID_aes_128_cfb1},
               {7, NID_aes_128_cfb8}};
  for (const auto& c : cases) {
    ASSERT_NE(base::cipher_by_kind(c.kind), nullptr) << c.kind;
    EXPECT_EQ(EVP_CIPHER_get_nid(base::cipher_by_kind(c.kind)), c.nid) << c.kind;
  }
  EXPECT_EQ(base::cipher_by_kind(8), nullptr);
  EXPECT_EQ(base::cipher_by_kind(0xFFFFFFFFu), nullptr);
}

}  // namespace
