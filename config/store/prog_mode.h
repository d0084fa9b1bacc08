#pragma once
// The process role chosen on the command line, with the short name that
// every log line of the process carries. It lives here because the data
// locations already decide by role; the command line itself is parsed in
// app/cmdline.

#include <cstdint>

namespace app {

class prog_mode_t {
 public:
  // Values are stored in settings and compared across processes: never renumber.
  static constexpr int32_t none = 0;
  static constexpr int32_t local_service = 1;
  static constexpr int32_t system_service = 2;  // the system-wide service, as root
  static constexpr int32_t backend = 3;
  static constexpr int32_t backproxy_elevated = 4;
  static constexpr int32_t backproxy_system = 5;
  static constexpr int32_t frontend = 6;
  static constexpr int32_t frontend_accept = 7;
  static constexpr int32_t control = 8;
  static constexpr int32_t gui = 9;
  static constexpr int32_t local_control = 10;
  static constexpr int32_t loader = 11;
  static constexpr int32_t install = 12;  // becomes frontend once parsed
  static constexpr int32_t uninstaller = 13;
  static constexpr int32_t remover = 14;
  static constexpr int32_t crash_handler = 15;
  static constexpr int32_t trace_dump = 16;
  static constexpr int32_t admin_settings = 18;
  static constexpr int32_t conn_settings = 19;
  static constexpr int32_t cap_settings = 20;
  static constexpr int32_t global_rec_settings = 21;
  static constexpr int32_t trace_conv = 22;
  static constexpr int32_t start_service = 23;
  static constexpr int32_t stop_service = 24;
  static constexpr int32_t restart_service = 25;
  static constexpr int32_t finish_update = 26;
  static constexpr int32_t set_password = 27;
  static constexpr int32_t remove_password = 28;
  static constexpr int32_t get_alias = 29;
  static constexpr int32_t get_id = 30;
  static constexpr int32_t get_status = 32;
  static constexpr int32_t disclaimer = 33;
  static constexpr int32_t get_version = 34;
  static constexpr int32_t agent_control = 35;
  static constexpr int32_t agent_frontend = 36;
  static constexpr int32_t settings = 37;
  static constexpr int32_t installer = 38;
  static constexpr int32_t unblock_input = 40;
  static constexpr int32_t gc_starter = 41;
  static constexpr int32_t message_system = 42;
  static constexpr int32_t nexus_service = 44;
  static constexpr int32_t add_profile = 45;
  static constexpr int32_t remove_profile = 46;
  static constexpr int32_t generate_gpt = 47;
  static constexpr int32_t playback_browser = 48;
  static constexpr int32_t config_restore_default = 49;
  static constexpr int32_t proxy_set = 50;
  static constexpr int32_t hub = 51;
  static constexpr int32_t delete_config_cache = 53;
  static constexpr int32_t session_queue = 54;
  static constexpr int32_t screen_recordings = 55;

  constexpr prog_mode_t() = default;
  constexpr explicit prog_mode_t(int32_t mode) : mode_(mode) {}

  constexpr int32_t get() const { return mode_; }
  constexpr void set(int32_t mode) { mode_ = mode; }
  constexpr void clear() { mode_ = none; }
  constexpr bool is_set() const { return mode_ != none; }

  // The role column of the log lines; "uknwn" for modes without a name.
  const char* short_name() const { return short_name_of(mode_); }
  static const char* short_name_of(int32_t mode);

  friend constexpr bool operator==(const prog_mode_t& a, const prog_mode_t& b) {
    return a.mode_ == b.mode_;
  }

 private:
  int32_t mode_ = none;
};

}  // namespace app
