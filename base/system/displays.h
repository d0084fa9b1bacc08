#pragma once
// The machine's active displays, each with its frame, scale, name and main
// flag, and the resolution of the sharpest screen. The controlled side picks
// the displays it captures from the list, reports them in its statistics and
// switches a display to a mode that fits a requested size.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"

namespace base {

// Dots per inch of the sharpest screen; 96 is a scale of 1.
class screen_dpi_t {
 public:
  struct from_screens_t {};
  static constexpr from_screens_t from_screens{};
  static constexpr int standard = 96;

  // 96 by 96.
  screen_dpi_t() = default;
  // The largest backing scale of all screens times 96; 0 without screens.
  explicit screen_dpi_t(from_screens_t);
  virtual ~screen_dpi_t() = default;

  static int standard_dpi() { return standard; }
  int dpi_x() const { return dpi_x_; }
  int dpi_y() const { return dpi_y_; }
  float scale_x() const { return static_cast<float>(dpi_x_) / standard; }
  float scale_y() const { return static_cast<float>(dpi_y_) / standard; }

 private:
  int dpi_x_ = standard;
  int dpi_y_ = standard;
};

class display_t {
 public:
  // Not refreshed, zero frame, not main, id 0, scales 1.
  display_t();
  // Named "screen_<id>", then refreshed.
  display_t(std::int32_t index, std::uint32_t id, bool backing_pixels);
  // The copy is refreshed, so it shows the display's present state.
  display_t(const display_t& other);
  // Copies the values without asking the system; the scales stay.
  display_t& operator=(const display_t& other);
  ~display_t();

  // Reads the display again; true.
  bool refresh();

  float scale_x() const { return scale_x_; }
  float scale_y() const { return scale_y_; }
  const rect_t& frame() const { return frame_; }
  bool is_main() const { return is_main_; }
  bool is_refreshed() const { return refreshed_; }
  std::int32_t index() const { return index_; }
  const string_t& name() const { return name_; }
  std::uint32_t id() const { return id_; }
  bool backing_pixels() const { return backing_pixels_; }
  // Takes effect at the next refresh.
  void set_backing_pixels(bool backing_pixels) { backing_pixels_ = backing_pixels; }

  // Switches to the largest usable mode within the requested size (a height
  // below 525 is first raised to 525, keeping the aspect). False when no
  // mode fits or none could be set, and for a size that is not positive.
  bool set_display_mode(const extent_t& requested);
  // Nothing to restore on this platform.
  void restore_display_mode() {}

 private:
  void copy_values(const display_t& other);

  logger_t logger_;
  bool refreshed_ = false;
  float scale_x_ = 1.0f;
  float scale_y_ = 1.0f;
  rect_t frame_;
  bool is_main_ = false;
  std::int32_t index_ = 0;
  string_t name_;
  std::uint32_t id_ = 0;
  bool backing_pixels_ = false;
};

// The active displays (at most 32), sorted by their left edges.
class display_list_t {
 public:
  static constexpr std::uint32_t max_displays = 32;
  using iterator = data::list_t<display_t>::iterator;

  explicit display_list_t(bool backing_pixels = false);
  ~display_list_t();
  display_list_t(const display_list_t&) = delete;
  display_list_t& operator=(const display_list_t&) = delete;

  // Lists and sorts the displays again; earlier pointers become invalid.
  void refresh();
  std::uint32_t count() const { return displays_.count(); }
  display_t* main_display() const { return main_; }
  // Null at or past the count.
  display_t* at(std::uint32_t position);
  // The main display for an empty name, else the first of that name; null
  // when none has it.
  display_t* find(const string_t& name);
  // The position of the first display of that name, or for an empty name of
  // the first that reports main; 0 when none matches.
  std::uint32_t index_of(const string_t& name);
  // Nothing at or past the count.
  void refresh_display(std::uint32_t position);
  // For the list and every display, without refreshing them.
  void set_backing_pixels(bool backing_pixels);

  iterator begin() { return displays_.begin(); }
  iterator end() { return displays_.end(); }

 private:
  void enumerate();

  bool backing_pixels_;
  logger_t logger_;
  data::list_t<display_t> displays_;
  display_t* main_ = nullptr;
};

}  // namespace base
