#pragma once
// The yardstick's viewer: a headless VNC client over libvncclient (Debian's
// libvncserver-dev), on a thread of its own inside a machine's network
// namespace. It notes the time and the top-left pixel at the end of every
// framebuffer update, on the clock B's presents use, and keeps the picture.
// Built only where libvncclient is installed (KORVANE_E2E_VNC).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

struct vnc_options_t {
  std::string host;
  int port = 5900;
  std::string encodings;  // "tight copyrect", "zrle copyrect", ...
  int quality = 8;        // Tight's JPEG quality, 0..9
  int compress = 6;
  int netns_fd = -1;  // -1: the test's own namespace
};

class vnc_viewer_t {
 public:
  vnc_viewer_t() = default;
  ~vnc_viewer_t() { stop(); }
  vnc_viewer_t(const vnc_viewer_t&) = delete;
  vnc_viewer_t& operator=(const vnc_viewer_t&) = delete;

  // Connects (bounded by the library's own connect) and serves updates
  // until `stop`; false with the reason in `why` when it could not.
  bool start(const vnc_options_t& options, std::string& why);
  void stop();

  // (monotonic us, 0xRRGGBB) per finished update since the start.
  std::vector<std::pair<std::int64_t, std::uint32_t>> updates();
  // R, G, B per pixel, rows top first; empty before the first update.
  std::vector<std::uint8_t> picture(int& width, int& height);
  // CPU the viewer's thread has used, in milliseconds.
  double cpu_ms() const { return cpu_us_.load() / 1000.0; }

 private:
  void serve(vnc_options_t options);
  void copy_picture(const std::uint8_t* frame, int width, int height, int red_shift,
                    int green_shift, int blue_shift);

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> state_{0};  // 0 connecting, 1 running, 2 ended, -1 failed
  std::atomic<bool> picture_wanted_{false};
  std::atomic<long long> cpu_us_{0};
  std::mutex mutex_;
  std::string why_;
  std::vector<std::pair<std::int64_t, std::uint32_t>> updates_;
  std::vector<std::uint8_t> picture_;
  int width_ = 0, height_ = 0;

 public:
  // For the library's callback.
  void on_update(const std::uint8_t* frame, int width, int height, int red_shift, int green_shift,
                 int blue_shift);
};

}  // namespace e2e
