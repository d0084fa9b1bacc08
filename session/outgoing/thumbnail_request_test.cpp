#include "session/outgoing/thumbnail_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

std::string hex(const base::auto_blob_t& blob) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint32_t i = 0; i < blob.size(); ++i) {
    text += digits[blob.data()[i] >> 4];
    text += digits[blob.data()[i] & 0xF];
  }
  return text;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The stored picture's digest names it; anything that is not a whole small
// plain file gives none.
TEST(own_thumbnail, the_request_carries_the_stored_pictures_digest) {
  base::test::temp_dir_t dir;
  const std::string small = dir / "small.png";
  write_file(small, "abc");
  write_file(dir / "empty.png", "");
  write_file(dir / "big.png", std::string(thumbnail_file_limit, 'x'));
  write_file(dir / "below.png", std::string(thumbnail_file_limit - 1, 'x'));
  std::filesystem::create_directory(dir / "folder.png");
  std::filesystem::create_symlink(small, dir / "link.png");
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);

  struct case_t {
    std::string path;
    bool digest;
  };
  const case_t cases[] = {
      {"", false},
      {dir / "missing.png", false},
      {dir / "empty.png", false},
      {dir / "big.png", false},
      {dir / "below.png", true},
      {dir / "folder.png", false},
      // A link is never followed to a picture elsewhere.
      {dir / "link.png", false},
      // Nor is a pipe waited on.
      {dir / "pipe.png", false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(stored_thumbnail_digest(c.path).size(), c.digest ? 32u : 0u) << c.path;
  }

  const thumbnail_packet_t request = own_thumbnail_request(small);
  EXPECT_EQ(request.kind, thumbnail_packet_t::kind_request);
  EXPECT_EQ(request.width, 420u);
  EXPECT_EQ(request.height, 300u);
  EXPECT_EQ(hex(request.digest),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(own_thumbnail_request(dir / "missing.png").has_digest());
}

}  // namespace
}  // namespace app
