#include "service/security/permission_names.h"

namespace app {

namespace {

struct permission_names_t {
  const char* name;
  const char* legacy;
  const char* log;
};

constexpr permission_names_t k_names[permission_count] = {
    {"input", "control_input", "input"},
    {"audio", "hear_audio", "audio"},
    {"clipboard", "sync_clipbrd", "clipboard"},
    {"block_input", "block_input", "block input"},
    {"sas", nullptr, "SAS"},
    {"file_manager", "file_manager", "file manager"},
    {"lock_desk", "lock_account", "lock account"},
    {"record_session", "record_session", "record session"},
    {"whiteboard", "whiteboard", "whiteboard"},
    {"tcp_tunnel", "tcp_tunnel", "TCP tunneling"},
    {"vpn", "vpn", "VPN"},
    {"privacy_feature", "privacy_feature", "privacy"},
    {"clipboard_files", "clipboard.files", "clipboard files"},
    {"restart", "restart", "restart"},
    {"sysinfo", "sysinfo", "sysinfo"},
    {"user_pointer", "user_pointer", "mouse pointer"},
    {"modify_forbidden_windows", nullptr, "modify_forbidden_windows"},
};

}  // namespace

const char* permission_name(uint32_t id) {
  return id < permission_count ? k_names[id].name : nullptr;
}

const char* permission_legacy_name(uint32_t id) {
  return id < permission_count ? k_names[id].legacy : nullptr;
}

const char* permission_log_name(int32_t id) {
  const auto index = static_cast<uint32_t>(id);
  return index < permission_count ? k_names[index].log : "ERROR";
}

}  // namespace app
