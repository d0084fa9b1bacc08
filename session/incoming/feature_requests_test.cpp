#include "session/incoming/feature_requests.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/logging/log_test_util.h"

namespace app {
namespace {

using log_t = std::vector<std::string>;

// Records every call of the handler in order; permissions are plain bits.
class fake_target_t final : public i_feature_target_t, public i_desktop_controls_t {
 public:
  fake_target_t() {
    for (permission_state_t& state : perms) {
      state.set_allowed(true);
      state.set_supported(true);
    }
  }

  void note(const std::string& line) { log.push_back(line); }
  static std::string b(bool on) { return on ? "1" : "0"; }

  // i_desktop_controls_t
  void set_quality_level(std::uint32_t level, bool urgent) override {
    note("quality " + std::to_string(level) + " " + b(urgent));
  }
  void set_vp8_quality(std::uint32_t quality) override { note("vp8 " + std::to_string(quality)); }
  void set_chroma_mode(bool on) override { note("chroma " + b(on)); }
  void set_report_local_pointer(bool on) override { note("report pointer " + b(on)); }
  void set_all_lossy(bool on) override { note("lossy " + b(on)); }
  void request_reset() override { note("desktop reset"); }
  void request_refresh(const session_option_packet_t&) override { note("refresh"); }
  base::string_t selected_display_name() override { return display; }
  void copy_selected_display() override { note("copy display"); }

  // i_feature_target_t
  i_desktop_controls_t* desktop() override { return with_desktop ? this : nullptr; }
  std::uint32_t session_flags() override { return flags; }
  permission_state_t permission_state(std::uint32_t permission) override {
    return perms.at(permission);
  }
  bool set_permission_enabled(std::uint32_t permission, bool on) override {
    const bool was = perms.at(permission).is_enabled();
    perms.at(permission).set_enabled(on);
    note("perm " + std::to_string(permission) + " " + b(on));
    return was != on;
  }
  void permissions_changed() override { note("reported"); }
  bool audio_transmission_possible() override { return audio_possible; }
  void switch_audio(bool on) override { note("audio " + b(on)); }
  void apply_clipboard() override { note("clipboard"); }
  void apply_input() override { note("input"); }
  void set_monitor_flag(bool on) override { note("monitor flag " + b(on)); }
  void set_pointer_report_mode(std::int32_t mode) override {
    note("pointer mode " + std::to_string(mode));
  }
  bool quality_adaptive() override { return adaptive; }
  void adaptive_request(std::uint32_t value) override { note("adaptive " + std::to_string(value)); }
  void set_stream_allowed(bool allowed) override { note("stream " + b(allowed)); }
  void block_local_input() override { note("block"); }
  void unblock_local_input() override { note("unblock"); }
  bool set_display_resolution(const base::string_t& name, std::uint16_t width,
                              std::uint16_t height) override {
    note("resolution " + std::string(name.c_str()) + " " + std::to_string(width) + "x" +
         std::to_string(height));
    return resolution_ok;
  }
  void restore_display_resolution(const base::string_t& name) override {
    note("restore " + std::string(name.c_str()));
  }
  void release_keys(const std::uint16_t* keys, std::size_t count) override {
    std::string line = "release";
    for (std::size_t i = 0; i < count; ++i) line += " " + std::to_string(keys[i]);
    note(line);
  }
  void send_system_info() override { note("sysinfo"); }
  std::uint32_t local_capabilities() override { return capabilities; }
  peer_identity_t peer_identity() override { return peer; }
  peer_identity_t own_identity() override { return own; }
  bool privacy_on() override {
    note("privacy on");
    return privacy_ok;
  }
  void privacy_off() override { note("privacy off"); }
  void reset_audio_encoder() override { note("audio reset"); }
  void announce_chroma() override { note("chroma announced"); }
  void send_reply(const option_reply_packet_t& reply) override {
    note("reply " + std::to_string(reply.option) + " " + std::to_string(reply.value) + " " +
         std::to_string(reply.status) + " " + std::to_string(reply.detail));
  }

  log_t log;
  std::array<permission_state_t, permission_count> perms;
  bool with_desktop = true;
  std::uint32_t flags = 0x3D;
  bool audio_possible = true;
  bool adaptive = true;
  bool resolution_ok = true;
  bool privacy_ok = true;
  base::string_t display = "screen_1";
  std::uint32_t capabilities = privacy_capability;
  peer_identity_t peer{"peer", 7};
  peer_identity_t own{"me", 9};
};

log_t run(fake_target_t& target, std::uint8_t kind, std::int32_t value) {
  feature_request_handler_t handler(target);
  handler.handle(session_option_packet_t(kind, value));
  return target.log;
}

log_t run(std::uint8_t kind, std::int32_t value) {
  fake_target_t target;
  return run(target, kind, value);
}

TEST(feature_requests, each_kind_reaches_its_function) {
  const std::string keys = "release 63 55 58 59 56 54 61 62 60 57";
  struct row_t {
    std::uint8_t kind;
    std::int32_t value;
    log_t calls;
  };
  const row_t rows[] = {
      {1, 6, {"quality 6 1"}},
      {2, 1, {"perm 1 1", "reported", "audio 1"}},
      {3, 1, {"perm 2 1", "reported", "clipboard"}},
      {22, 1, {"perm 2 1", "reported", "clipboard"}},
      {4, 1, {"monitor flag 1"}},
      {5, 0, {"perm 0 0", "input"}},
      {6, 2, {"pointer mode 2"}},
      {7, 3, {"adaptive 3"}},
      {8, 40, {"vp8 40"}},
      {8, 200, {"vp8 63"}},
      {8, -4, {"vp8 0"}},
      {10, 0, {"stream 0"}},
      {11, 3, {"quality 3 0"}},
      {12, 1, {"perm 3 1", "reported", "block"}},
      {12, 0, {"perm 3 0", "unblock"}},
      {13,
       session_option_packet_t::two_halves(1280, 768),
       {"resolution screen_1 1280x768", "reply 13 83886848 0 0", "copy display"}},
      {14, 0, {keys}},
      {15, 0, {"sysinfo"}},
      {16, 1, {"perm 6 1", "reported"}},
      {17, 1, {"perm 11 1", "privacy on", "reported"}},
      {17, 0, {"perm 11 0", "privacy off"}},
      {18, 0, {"desktop reset", "audio reset"}},
      {19, 1, {"chroma 1", "chroma announced"}},
      {19, 0, {"chroma 0"}},
      {20, 0, {"restore screen_1", "reply 20 0 0 0"}},
      {21, 1, {"perm 12 1", "reported", "clipboard"}},
      {23, 1, {"report pointer 1"}},
      {24, 1, {"lossy 1"}},
      {25, 0, {"refresh"}},
      {0, 1, {}},
      {9, 1, {}},
      {26, 1, {}},
      {255, 1, {}},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(run(row.kind, row.value), row.calls) << "kind " << int(row.kind);
  }
}

TEST(feature_requests, refusals_and_their_replies) {
  struct row_t {
    const char* what;
    void (*setup)(fake_target_t&);
    std::uint8_t kind;
    std::int32_t value;
    log_t calls;
  };
  const row_t rows[] = {
      {"no desktop: nothing for desktop kinds",
       [](fake_target_t& t) { t.with_desktop = false; },
       1,
       5,
       {}},
      {"no desktop: reset still reaches the audio",
       [](fake_target_t& t) { t.with_desktop = false; },
       18,
       0,
       {"audio reset"}},
      {"no desktop: resolution fails",
       [](fake_target_t& t) { t.with_desktop = false; },
       13,
       0x00500040,
       {"reply 13 5242944 1 0"}},
      {"no selection: restore fails",
       [](fake_target_t& t) { t.display = ""; },
       20,
       0,
       {"reply 20 0 1 0"}},
      {"state holder fails",
       [](fake_target_t& t) { t.resolution_ok = false; },
       13,
       0x00500040,
       {"resolution screen_1 80x64", "reply 13 5242944 1 0"}},
      {"resolution without input",
       [](fake_target_t& t) { t.perms[0].set_allowed(false); },
       13,
       1,
       {"reply 13 1 2 0"}},
      {"restore without input",
       [](fake_target_t& t) { t.perms[0].set_allowed(false); },
       20,
       1,
       {"reply 20 1 2 0"}},
      {"block input not allowed",
       [](fake_target_t& t) { t.perms[3].set_allowed(false); },
       12,
       1,
       {}},
      {"lock desk not allowed", [](fake_target_t& t) { t.perms[6].set_allowed(false); }, 16, 1, {}},
      {"audio not possible", [](fake_target_t& t) { t.audio_possible = false; }, 2, 1, {}},
      {"audio not allowed", [](fake_target_t& t) { t.perms[1].set_allowed(false); }, 2, 1, {}},
      {"adaptive switched off", [](fake_target_t& t) { t.adaptive = false; }, 7, 2, {}},
      {"privacy without the screen", [](fake_target_t& t) { t.flags = 0x3C; }, 17, 1, {}},
      {"privacy unsupported",
       [](fake_target_t& t) { t.perms[11].set_supported(false); },
       17,
       1,
       {"reply 17 1 3 0"}},
      {"privacy without the capability",
       [](fake_target_t& t) { t.capabilities = 0; },
       17,
       1,
       {"reply 17 1 3 0"}},
      {"peer with the local client id",
       [](fake_target_t& t) {
         t.peer = {"other", 9};
       },
       17,
       1,
       {"reply 17 1 3 2"}},
      {"peer with the local alias",
       [](fake_target_t& t) {
         t.peer = {"me", 0};
       },
       17,
       1,
       {"reply 17 1 3 2"}},
      {"empty alias and id 0 are no match",
       [](fake_target_t& t) {
         t.peer = {"", 0};
         t.own = {"", 0};
       },
       17,
       1,
       {"perm 11 1", "privacy on", "reported"}},
      {"privacy not allowed",
       [](fake_target_t& t) { t.perms[11].set_allowed(false); },
       17,
       1,
       {"reply 17 1 2 0"}},
      {"privacy fails to start",
       [](fake_target_t& t) { t.privacy_ok = false; },
       17,
       1,
       {"perm 11 1", "privacy on", "reply 17 1 1 1", "reported"}},
      {"unchanged bit: no report",
       [](fake_target_t& t) { t.perms[2].set_enabled(true); },
       3,
       1,
       {"perm 2 1", "clipboard"}},
  };
  for (const row_t& row : rows) {
    fake_target_t target;
    row.setup(target);
    EXPECT_EQ(run(target, row.kind, row.value), row.calls) << row.what;
  }
}

class feature_requests_log_test : public base::test::log_fixture {};

// The local input monitor keeps no log of its own; what the peer switched
// on or off there is told here.
TEST_F(feature_requests_log_test, monitor_switches_are_logged_with_their_state) {
  run(4, 1);
  run(4, 0);
  run(6, 2);
  run(6, 0);
  const std::string log = contents();
  EXPECT_NE(log.find("Remote input flag: Enabled"), std::string::npos) << log;
  EXPECT_NE(log.find("Remote input flag: Disabled"), std::string::npos) << log;
  EXPECT_NE(log.find("Local pointer reports: Enabled"), std::string::npos) << log;
  EXPECT_NE(log.find("Local pointer reports: Disabled"), std::string::npos) << log;
}

}  // namespace
}  // namespace app
