#pragma once
// Drawing on the X server named by DISPLAY, for tests above the platform
// layer that draw on their own Xvfb without including an X header.

#include <cstdint>

namespace platform::test {

// Fills a rectangle of the root window with a 0xRRGGBB colour and waits
// until the server has done it. False without a server.
bool fill_root_rect(int x, int y, int width, int height, std::uint32_t rgb);

}  // namespace platform::test
