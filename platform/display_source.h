#pragma once
// The machine's active displays and their modes.
//
// The system's source asks the X server named by DISPLAY (Xlib and XRandR)
// and reports no displays when there is no such server. Coordinates are
// those of one desktop space: origin at the main display's top-left corner,
// y growing downward, sizes in points (X has no backing scale, so points are
// pixels there).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct display_mode_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Fit for the desktop (not interlaced or line-doubled).
  bool usable_for_desktop = true;
  // A lower-resolution copy of a larger mode, listed only on request.
  bool duplicate_low_resolution = false;
  // The source's own name for the mode, handed back to set_mode.
  std::uint64_t handle = 0;
};

struct display_info_t {
  std::uint32_t id = 0;
  // Bounds in the desktop space, in points.
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // The size of the current mode as the display reports it.
  std::uint32_t pixels_wide = 0;
  std::uint32_t pixels_high = 0;
  bool is_main = false;
  // Backing pixels per point.
  double backing_scale = 1.0;
  std::vector<display_mode_t> modes;
};

class i_display_source_t {
 public:
  virtual ~i_display_source_t() = default;
  // The active displays in the system's order. 0 on success (also with no
  // displays), else the source's error code.
  virtual int list(std::vector<display_info_t>& out) = 0;
  // Switches the display to the mode; 0 on success, else an error code.
  virtual int set_mode(std::uint32_t display_id, const display_mode_t& mode) = 0;
};

// The installed source, or the system's.
i_display_source_t& display_source();
// Test seam: answers come from `source` until it is cleared with null. The
// caller keeps the source alive meanwhile.
void set_display_source(i_display_source_t* source);

// The X server's answer; a fresh connection per call.
i_display_source_t& x11_display_source();

// The display with that id; false when the source does not list it.
bool find_display(std::uint32_t id, display_info_t& out);
// The largest backing scale of all displays; 0 when there are none.
double max_backing_scale();

}  // namespace platform
