#pragma once
// The workload figures' yardstick: x11vnc (Debian package) serving A's X
// server in A's namespace, and on B the probe viewer of libvncclient
// (vnc_probe.cpp), which reports its updates as B's frontend reports its
// presents and writes its picture on SIGUSR1. Run, never read: either
// missing leaves the yardstick out of the figures.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"

namespace e2e {

// One way of running the yardstick: x11vnc's options and what the viewer asks.
struct vnc_setting_t {
  std::string key;   // its name in KORVANE_E2E_YARDSTICK
  std::string name;  // its name in the figures
  std::vector<std::string> server_options;
  std::string encodings;
  int quality;  // JPEG level 0..9; -1: lossless
  int compress;
};

// Tight at JPEG level 8 as x11vnc ships; the same with its update delays cut
// (20 ms by default between polls and before each update); ZRLE; Tight
// without JPEG.
inline std::vector<vnc_setting_t> vnc_settings() {
  const std::vector<vnc_setting_t> all = {
      {"tight", "x11vnc Tight q8", {}, "tight copyrect", 8, 1},
      {"tuned",
       "x11vnc tuned Tight q8",
       {"-defer", "1", "-wait", "5", "-nowait_bog"},
       "tight copyrect",
       8,
       1},
      {"zrle", "x11vnc ZRLE", {}, "zrle copyrect", -1, 1},
      {"lossless", "x11vnc Tight lossless", {}, "tight copyrect", -1, 1},
  };
  // KORVANE_E2E_YARDSTICK=tight,zrle picks some; "none" leaves them out.
  const char* wanted = std::getenv("KORVANE_E2E_YARDSTICK");
  if (wanted == nullptr) return all;
  std::vector<vnc_setting_t> picked;
  std::istringstream keys(wanted);
  for (std::string key; std::getline(keys, key, ',');)
    for (const vnc_setting_t& setting : all)
      if (setting.key == key) picked.push_back(setting);
  return picked;
}

// Why the yardstick cannot run here; empty when it can.
inline std::string vnc_yardstick_missing() {
#ifdef KORVANE_VNC_PROBE
  if (find_program("x11vnc").empty()) return "x11vnc is not installed (Debian package x11vnc)";
  return {};
#else
  return "the probe viewer was not built (Debian package libvncserver-dev)";
#endif
}

// x11vnc on A and the probe on B for one setting; both end with it.
class vnc_yardstick_t {
 public:
  static constexpr int port = 5931;

  vnc_yardstick_t(const machine_t& a, const machine_t& b, const vnc_setting_t& setting)
      : dump_path_((b.root() / "tmp/vnc_probe.png").string()),
        server_log_((a.root() / "var/log/x11vnc.out").string()),
        probe_log_((b.root() / "var/log/vnc_probe.out").string()) {
#ifdef KORVANE_VNC_PROBE
    why_ = vnc_yardstick_missing();
    if (!why_.empty()) return;
    spawn_t server;
    server.argv = {find_program("x11vnc"),
                   "-display",
                   a.display(),
                   "-rfbport",
                   std::to_string(port),
                   "-listen",
                   a.address(),
                   "-noipv6",
                   "-nopw",
                   "-forever",
                   "-shared",
                   "-norc",
                   "-nocursor",
                   "-ncache",
                   "0"};
    server.argv.insert(server.argv.end(), setting.server_options.begin(),
                       setting.server_options.end());
    server.env = {"PATH=/usr/bin:/bin", "HOME=" + (a.root() / "home").string()};
    server.netns_fd = a.netns_fd();
    server.log_path = server_log_;
    std::error_code ignored;
    std::filesystem::remove(server_log_, ignored);
    std::filesystem::remove(probe_log_, ignored);
    server_ = std::make_unique<child_t>(server);
    // x11vnc names its port once it listens.
    if (!wait_until([&] { return read_text(server_log_).find("PORT=") != std::string::npos; },
                    15000)) {
      why_ = "x11vnc did not listen: " + read_text(server_log_);
      return;
    }
    spawn_t probe;
    probe.argv = {KORVANE_VNC_PROBE,
                  a.address() + ":" + std::to_string(port),
                  setting.encodings,
                  std::to_string(setting.quality),
                  std::to_string(setting.compress),
                  dump_path_};
    probe.env = {"PATH=/usr/bin:/bin"};
    probe.netns_fd = b.netns_fd();
    probe.log_path = probe_log_;
    probe_ = std::make_unique<child_t>(probe);
    if (!wait_until([&] { return output().find("connected to") != std::string::npos; }, 15000)) {
      why_ = "the probe did not connect: " + output();
      return;
    }
#else
    (void)a;
    (void)b;
    (void)setting;
    why_ = vnc_yardstick_missing();
#endif
  }
  ~vnc_yardstick_t() {
    if (probe_) probe_->stop();
    if (server_) server_->stop();
  }
  vnc_yardstick_t(const vnc_yardstick_t&) = delete;
  vnc_yardstick_t& operator=(const vnc_yardstick_t&) = delete;

  // Empty once both run.
  const std::string& why() const { return why_; }
  pid_t server_pid() const { return server_ ? server_->pid() : -1; }
  pid_t probe_pid() const { return probe_ ? probe_->pid() : -1; }
  std::string output() const { return read_text(probe_log_); }
  const std::string& dump_path() const { return dump_path_; }
  void ask_for_picture() const {
    if (probe_) probe_->signal(SIGUSR1);
  }

 private:
  std::string dump_path_;
  std::string server_log_;
  std::string probe_log_;
  std::unique_ptr<child_t> server_;
  std::unique_ptr<child_t> probe_;
  std::string why_;
};

}  // namespace e2e
