#include "channels/capabilities/capability_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/strings/version.h"
#include "base/system/system_info.h"

namespace app {
namespace {

// The announced bits without those that depend on the process.
constexpr std::uint64_t fixed_bits = 0xc76b780bf9fULL;

TEST(capability_set, local_record_by_rights_and_encryption) {
  struct case_t {
    local_capability_facts_t facts;
    std::uint64_t bits;
  };
  const case_t cases[] = {
      {{false, false, false}, fixed_bits | 0xc0000},
      {{true, false, false}, fixed_bits},
      {{false, true, false}, fixed_bits | 0xc0000 | 0x4000},
      {{true, false, true}, fixed_bits | 0x100000000000ULL},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(capability_names(c.bits).c_str());
    const capabilities_t caps = local_capabilities(c.facts);
    EXPECT_EQ(caps.bits, c.bits);
    EXPECT_EQ(caps.os_code, static_cast<std::uint16_t>(base::os_type()));
    EXPECT_EQ(caps.version_major, static_cast<std::uint16_t>(base::program_version().major));
    EXPECT_EQ(caps.version_minor, static_cast<std::uint16_t>(base::program_version().minor));
    EXPECT_EQ(caps.version_patch, static_cast<std::uint16_t>(base::program_version().patch));
  }
}

TEST(capability_set, this_process_follows_its_real_user) {
  const capabilities_t caps = local_capabilities();
  EXPECT_EQ((caps.bits & capability_file_transfer) != 0, ::getuid() != 0);
  // Without the privileged helper neither restart bit is announced.
  EXPECT_EQ(caps.bits & (capability_remote_restart | capability_remote_restart_pw), 0u);
  EXPECT_TRUE(has_quality_adaptive(caps));
  EXPECT_FALSE(has_block_session_record(caps));
}

TEST(capability_set, every_bit_has_its_name_or_number) {
  const char* const expected[64] = {
      "sound_src",
      "sound_sink",
      "keyboard_sink",
      "keyboard2",
      "switch_sides",
      "request_elevation",
      "request_elevation_pw",
      "clip_paste_files",
      "clip_src_files",
      "send_sas",
      "block_input",
      "request_vp_dimensions",
      "keyboard_unicode",
      "sysinfo",
      "remote_restart",
      "volatile_token",
      "keyb_hint_sink",
      "keyb_hint_src",
      "filetransfer_server",
      "filetransfer_client",
      "20",
      "android_keys",
      "remote_printing",
      "whiteboard",
      "tcp_tunnel",
      "privacy_feature",
      "vpn",
      "motion_input",
      "encoder_reset",
      "two_factor_auth",
      "reverse_remote_printing",
      "force_remote_restart",
      "32",
      "lossless_codec",
      "report_kbd_focus",
      "reset_vp_resolution",
      "string_input",
      "quality_adaptive",
      "clipboard_split",
      "portable",
      "block_session_record",
      "relative_mouse_input",
      "video_mode",
      "encoder_retransmit",
      "remote_restart_pw",
  };
  for (unsigned bit = 0; bit < 64; ++bit) {
    const std::string want = expected[bit] ? expected[bit] : std::to_string(bit);
    EXPECT_EQ(capability_names(1ULL << bit).c_str(), want) << "bit " << bit;
  }
}

TEST(capability_set, names_of_a_set) {
  struct case_t {
    std::uint64_t bits;
    const char* text;
  };
  const case_t cases[] = {
      {0, ""},
      {0x3, "sound_src, sound_sink"},
      {0x7b7,
       "sound_src, sound_sink, keyboard_sink, switch_sides, request_elevation, "
       "clip_paste_files, clip_src_files, send_sas, block_input"},
      {(1ULL << 20) | (1ULL << 63), "20, 63"},
      {(1ULL << 44) | (1ULL << 45), "remote_restart_pw, 45"},
  };
  for (const case_t& c : cases) EXPECT_STREQ(capability_names(c.bits).c_str(), c.text);
}

TEST(capability_set, legacy_peer_names) {
  const capabilities_t legacy = capabilities_t::legacy_peer();
  EXPECT_EQ(legacy.os_code, 0);
  EXPECT_EQ(legacy.version_major, local_capabilities().version_major);
  EXPECT_EQ(capability_names(legacy.bits), capability_names(0x7b7));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(capability_set, names_give_back_their_bit) {
  EXPECT_EQ(capability_index("sound_src"), 0);
  EXPECT_EQ(capability_index("keyboard2"), 3);
  EXPECT_EQ(capability_index("clipboard_split"), 38);
  EXPECT_EQ(capability_index("remote_restart_pw"), 44);
  EXPECT_EQ(capability_index("no_such"), -1);
  EXPECT_EQ(capability_index(""), -1);
  for (int bit = 0; bit < 64; ++bit) {
    const base::string_t name = capability_names(1ull << bit);
    if (name.c_str()[0] < '0' || name.c_str()[0] > '9') {
      EXPECT_EQ(capability_index(name.c_str()), bit);
    }
  }
}

}  // namespace
}  // namespace app
