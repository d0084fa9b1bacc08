#pragma once
// Drawing on the X server named by DISPLAY, for tests above the platform
// layer that draw on their own Xvfb without including an X header.

#include <cstdint>
#include <memory>

namespace platform::test {

// Fills a rectangle of the root window with a 0xRRGGBB colour and waits
// until the server has done it. False without a server.
bool fill_root_rect(int x, int y, int width, int height, std::uint32_t rgb);

// A mapped window of its own with a background of 0xRRGGBB, drawn once
// made; gone with the object.
class painted_window_t {
 public:
  painted_window_t(int x, int y, int width, int height, std::uint32_t rgb);
  ~painted_window_t();
  painted_window_t(const painted_window_t&) = delete;
  painted_window_t& operator=(const painted_window_t&) = delete;

  // 0 without a server.
  std::uint64_t id() const { return id_; }

 private:
  struct client_t;
  std::unique_ptr<client_t> client_;
  std::uint64_t id_ = 0;
};

}  // namespace platform::test
