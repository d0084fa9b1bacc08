#include "channels/capabilities/capability_set.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "base/files/filevault.h"
#include "base/system/system_info.h"

namespace app {

namespace {

// Bits every build of this program announces.
constexpr std::uint64_t always_bits = 0x1fULL | (0x7fULL << 7) | (1ULL << 15) | (0xfULL << 23) |
                                      (0x3ULL << 28) | (1ULL << 31) | (0x3ULL << 33) |
                                      (0x7ULL << 36) | (0x3ULL << 42);

// Indexed by bit; null for a bit without a name.
constexpr std::array<const char*, 64> bit_names = {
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
    nullptr,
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
    nullptr,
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

}  // namespace

local_capability_facts_t current_capability_facts() {
  local_capability_facts_t facts;
  facts.superuser = ::getuid() == 0;
  facts.encryption_off = base::filevault_disabled();
  facts.encryption_on = base::filevault_enabled();
  return facts;
}

capabilities_t local_capabilities(const local_capability_facts_t& facts) {
  // The legacy record already carries this program's version.
  capabilities_t caps = capabilities_t::legacy_peer();
  caps.bits = always_bits;
  // The superuser announces no file transfer.
  if (!facts.superuser) caps.bits |= capability_file_transfer;
  if (facts.encryption_off) caps.bits |= capability_remote_restart;
  if (facts.encryption_on) caps.bits |= capability_remote_restart_pw;
  caps.os_code = static_cast<std::uint16_t>(base::os_type());
  return caps;
}

capabilities_t local_capabilities() { return local_capabilities(current_capability_facts()); }

int capability_index(const char* name) {
  for (unsigned index = 0; index < bit_names.size(); ++index) {
    if (bit_names[index] != nullptr && std::strcmp(bit_names[index], name) == 0) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

base::string_t capability_names(std::uint64_t bits) {
  base::string_t text;
  for (unsigned index = 0; index < 64; ++index) {
    if ((bits & (1ULL << index)) == 0) continue;
    const char* name = bit_names[index];
    text.append_joined(name ? base::string_t(name) : base::string_t::format("%u", index), ", ");
  }
  return text;
}

}  // namespace app
