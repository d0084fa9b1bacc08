/*
 * Checks the digest functions against known hex strings and against each other. The one-shot
 * functions are compared with fixed vectors first; the streaming and file tests then take those
 * vectors or one-shot results as their expected values, so a fault in the one-shot code can make
 * later tests fail as well. HMAC and PBKDF2 have tables of their own. The tests also pin down
 * which cases give a valid blob of 0 bytes and which give one without storage.
 */
#include "base/crypto/digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/crypto/crypto_test_util.h"
#include "base/files/temp_dir_test_util.h"

namespace {

using base::auto_blob_t;
using base::digest_t;
using base::test::blob_of;
using base::test::blob_of_hex;
using base::test::hex_of;

struct vector_t {
  const char* message;
  const char* md5;
  const char* sha1;
  const char* sha256;
  const char* sha512;
};

// The order matters: index 0 is the empty message and index 1 is "abc", and other tests pick their
// expected digests by these indexes.
const vector_t vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
};

TEST(digest, one_shot_standard_vectors) {
  for (const auto& v : vectors) {
    const std::string m = v.message;
    const auto size = static_cast<uint32_t>(m.size());
    EXPECT_EQ(hex_of(base::md5(m.data(), size)), v.md5) << m;
    EXPECT_EQ(hex_of(base::sha1(m.data(), size)), v.sha1) << m;
    EXPECT_EQ(hex_of(base::sha256(m.data(), size)), v.sha256) << m;
    EXPECT_EQ(hex_of(base::sha512(m.data(), size)), v.sha512) << m;
    // The blob forms digest the window's bytes.
    const auto_blob_t blob = blob_of("xx" + m + "yy").slice(2, size);
    // For "abc" the blob is a slice of 3 bytes at offset 2 of xxabcyy, so a digest that ignored
    // the offset or the length would take in the padding.
    EXPECT_EQ(hex_of(base::md5(blob)), v.md5);
    EXPECT_EQ(hex_of(base::sha1(blob)), v.sha1);
    EXPECT_EQ(hex_of(base::sha256(blob)), v.sha256);
    EXPECT_EQ(hex_of(base::sha512(blob)), v.sha512);
  }
  // A buffer without storage is the empty message.
  EXPECT_EQ(hex_of(base::sha256(auto_blob_t())), vectors[0].sha256);
}

// Each algorithm runs three times on the same object, so leftovers of one run would change the
// next digest.
TEST(digest, streaming_matches_one_shot) {
  const struct {
    int32_t code;
    uint32_t size;
    const char* abc;
  } cases[] = {{digest_t::algorithm_sha256, 32, vectors[1].sha256},
               {digest_t::algorithm_sha1, 20, vectors[1].sha1},
               {digest_t::algorithm_md5, 16, vectors[1].md5}};
  for (const auto& c : cases) {
    digest_t d(c.code);
    EXPECT_EQ(d.digest_size(), c.size);
    d.update("a", 1);
    // An empty update between two others must not disturb the digest.
    d.update("", 0);
    d.update("bc", 2);
    EXPECT_EQ(hex_of(d.final()), c.abc) << c.code;
    // After final the object starts over.
    d.update("abc", 3);
    EXPECT_EQ(hex_of(d.final()), c.abc) << c.code;
    // These bytes must vanish with the reset; otherwise the digest would be that of zzzabc.
    d.update("zzz", 3);
    d.reset();
    d.update("abc", 3);
    EXPECT_EQ(hex_of(d.final()), c.abc) << c.code;
  }
}

// The codes lie just above the known range, below it and far beyond it. The valid result tells an
// unknown code from a library failure.
TEST(digest, unknown_code_digests_nothing) {
  for (const int32_t code : {3, -1, 100}) {
    digest_t d(code);
    EXPECT_EQ(d.digest_size(), 0u);
    d.update("abc", 3);
    const auto_blob_t out = d.final();
    EXPECT_TRUE(out.is_valid());
    EXPECT_EQ(out.size(), 0u);
  }
}

// The context must carry its state across 1000 updates. A chunk of 1000 bytes is no multiple of
// the 64-byte SHA-1 block, so blocks straddle the chunks.
TEST(digest, million_a_in_chunks) {
  digest_t d(digest_t::algorithm_sha1);
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) d.update(chunk.data(), static_cast<uint32_t>(chunk.size()));
  EXPECT_EQ(hex_of(d.final()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(digest, file_digest) {
  base::test::temp_dir_t dir;
  const std::string path = dir / "payload.bin";
  {
    std::ofstream out(path, std::ios::binary);
    // Larger than one read of 0x7fff bytes.
    for (int i = 0; i < 100000; ++i) out.put(static_cast<char>(i * 7));
  }
  // Builds the bytes again in memory, so the expected digest does not rest on reading the file.
  // The pattern repeats every 256 bytes and 32767 is no multiple of that, so chunks taken in the
  // wrong order would change the digest.
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  const auto_blob_t expected = base::sha256(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // 100000 bytes need at least four reads: three full ones of 32767 bytes make 98301, and a fourth
  // takes the remaining 1699.
  EXPECT_EQ(hex_of(base::file_digest(path.c_str(), digest_t::algorithm_sha256)), hex_of(expected));
  EXPECT_EQ(hex_of(base::file_digest(path.c_str(), digest_t::algorithm_md5)),
            hex_of(base::md5(bytes.data(), static_cast<uint32_t>(bytes.size()))));

  const std::string empty = dir / "empty";
  // Leaves a file of 0 bytes, whose digest is that of the empty message and not an error.
  std::ofstream(empty).close();
  EXPECT_EQ(hex_of(base::file_digest(empty.c_str(), digest_t::algorithm_sha1)), vectors[0].sha1);

  // A missing file is an error and is not created.
  const std::string missing = dir / "missing";
  EXPECT_FALSE(base::file_digest(missing.c_str(), digest_t::algorithm_sha256).is_valid());
  struct stat st {};
  EXPECT_NE(::stat(missing.c_str(), &st), 0);
  // So is a directory, which opens but cannot be read.
  EXPECT_FALSE(base::file_digest(dir.path().c_str(), digest_t::algorithm_sha256).is_valid());
}

TEST(digest, hmac_sha1_vectors) {
  struct case_t {
    auto_blob_t key;
    std::string message;
    const char* mac;
  };
  // The last two keys, one valid with 0 bytes and one without storage, must give the same MAC.
  const case_t cases[] = {
      // RFC 2202 cases 1, 2 and 6.
      {blob_of(std::string(20, '\x0b')), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {blob_of("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {blob_of(std::string(80, '\xaa')), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {auto_blob_t(uint32_t{0}), "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {auto_blob_t(), "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const auto& c : cases) {
    const auto_blob_t mac = base::hmac_sha1(c.key, blob_of(c.message));
    ASSERT_TRUE(mac.is_valid()) << c.message;
    EXPECT_EQ(mac.size(), 20u);
    EXPECT_EQ(hex_of(mac), c.mac) << c.message;
  }
}

TEST(digest, pbkdf2_sha256_without_salt) {
  struct case_t {
    std::string password;
    uint32_t size;
    const char* key;
  };
  // Computed independently from the PBKDF2 definition (empty salt, 1000 rounds).
  const case_t cases[] = {
      {"password", 16, "26307624ee4254439d7c2fc40b4d871b"},
      {"", 16, "4fc58a21c100ce1835b8f9991d738b56"},
      {"korvane discovery", 40,
       "e34d3f871da829d0582e2ca1a5e51f50d5f9e0ca3c06704fbce256a3309cdb010eca189c4869475d"},
  };
  // The 40-byte key needs two SHA-256 outputs of 32 bytes, so that case also covers joining blocks
  // and cutting the second to 8 bytes.
  for (const auto& c : cases) {
    const auto_blob_t key =
        base::pbkdf2_sha256(c.password.data(), static_cast<uint32_t>(c.password.size()), c.size);
    EXPECT_EQ(hex_of(key), c.key) << c.password;
    // No salt: the same password always gives the same key.
    EXPECT_EQ(key, base::pbkdf2_sha256(c.password.data(), static_cast<uint32_t>(c.password.size()),
                                       c.size));
  }
  // An output length of 0 gives a valid empty key here, unlike in pbkdf2_hmac.
  const auto_blob_t none = base::pbkdf2_sha256("x", 1, 0);
  EXPECT_TRUE(none.is_valid());
  EXPECT_EQ(none.size(), 0u);
}

// The rows differ in iteration count and ask for the full size of their digest, 20, 32 and 64
// bytes, so a mixed-up code or an ignored count changes the key.
TEST(digest, pbkdf2_hmac_over_each_digest_with_a_salt) {
  struct case_t {
    int32_t digest;
    uint32_t iterations;
    uint32_t size;
    const char* key;
  };
  // The published test vectors ("password", salt "salt").
  const case_t cases[] = {
      {base::pbkdf2_hmac_sha1, 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
      {base::pbkdf2_hmac_sha256, 1, 32,
       "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {base::pbkdf2_hmac_sha512, 2, 64,
       "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
       "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e"},
  };
  const auto_blob_t salt("salt", 4);
  for (const auto& c : cases)
    EXPECT_EQ(hex_of(base::pbkdf2_hmac(c.digest, "password", 8, salt, c.iterations, c.size)), c.key)
        << c.digest;
  // Nothing is derived for an unknown digest, no iterations or no output.
  EXPECT_FALSE(base::pbkdf2_hmac(4, "password", 8, salt, 1, 20).is_valid());
  // Each of these calls breaks one rule and keeps the other arguments valid, so each refusal is
  // tested by itself.
  EXPECT_FALSE(base::pbkdf2_hmac(base::pbkdf2_hmac_sha1, "password", 8, salt, 0, 20).is_valid());
  EXPECT_FALSE(base::pbkdf2_hmac(base::pbkdf2_hmac_sha1, "password", 8, salt, 1, 0).is_valid());
}

}  // namespace
