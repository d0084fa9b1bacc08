#include "protocol/records/session_type.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/records/session_credential.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;

TEST(session_type_text, names_low_bits_and_numbers_high_ones) {
  struct case_t {
    std::uint32_t type;
    const char* text;
  };
  const case_t cases[] = {
      {0, "invalid"},
      {0x1, "deskrt"},
      {0x103, "deskrt, filebrowser, 8"},
      {0x111, "deskrt, audio, 8"},
      {0x300, "8 9"},
      {0xc8, "chat, tcp_tunnel, vpn"},
      {0x80000000u, "31"},
  };
  for (const case_t& c : cases) EXPECT_STREQ(session_type_text(c.type).c_str(), c.text) << c.type;

  std::string all = "deskrt, filebrowser, clipboard, chat, audio, input, tcp_tunnel, vpn, ";
  for (int bit = 8; bit < 32; ++bit) all += std::to_string(bit) + (bit < 31 ? " " : "");
  EXPECT_EQ(std::string(session_type_text(0xFFFFFFFFu).c_str()), all);
}

TEST(session_type, file_manager_sessions_are_file_browsers_without_desktop) {
  EXPECT_TRUE(is_file_manager_session(0x2));
  EXPECT_TRUE(is_file_manager_session(0x0e));
  EXPECT_FALSE(is_file_manager_session(0x3));
  EXPECT_FALSE(is_file_manager_session(0x1));
}

bytes_t written(const session_credential_t& credential) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  credential.write(writer);
  const std::uint8_t* data = buffer.peek(buffer.size());
  return bytes_t(data, data + buffer.size());
}

TEST(session_credential, default_and_empty_named_forms_are_exact) {
  EXPECT_EQ(written(session_credential_t()), (bytes_t{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(written(session_credential_t::named_profile("")),
            (bytes_t{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(session_credential_t::accepted_by_user("").is_accepted_by_user());
  EXPECT_FALSE(session_credential_t().is_accepted_by_user());
}

TEST(session_credential, an_unknown_kind_keeps_its_number_and_reads_nothing_more) {
  const bytes_t bytes = bytes_builder_t().u32(7).str("not read").take();
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  session_credential_t credential;
  EXPECT_TRUE(credential.read(reader));
  EXPECT_EQ(credential.kind(), 7u);
  EXPECT_TRUE(credential.profile_name().empty());
  EXPECT_FALSE(credential.token().is_valid());
  EXPECT_EQ(reader.remaining(), 12u);
}

TEST(session_credential, a_whole_profile_carries_no_password_hash_or_salt) {
  permission_profile_t profile;
  profile.name = "p";
  profile.password_hash_text = "aabb";
  profile.password_salt_text = "ccdd";
  const session_credential_t credential = session_credential_t::whole_profile(profile);
  EXPECT_TRUE(credential.profile().password_hash_text.empty());
  EXPECT_TRUE(credential.profile().password_salt_text.empty());
  EXPECT_EQ(credential.profile().name, profile.name);
  const bytes_t bytes = written(credential);
  const std::string wire(bytes.begin(), bytes.end());
  EXPECT_EQ(wire.find("aabb"), std::string::npos);
  EXPECT_EQ(wire.find("ccdd"), std::string::npos);
}

}  // namespace
}  // namespace app
