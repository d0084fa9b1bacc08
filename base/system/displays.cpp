#include "base/system/displays.h"

#include <algorithm>
#include <vector>

#include "platform/display_source.h"

namespace base {

namespace {

const char* logger_name() { return "display"; }

// CoreGraphics-style sizes: a height below this is raised to it.
constexpr std::int32_t min_mode_height = 525;

}  // namespace

// --- screen_dpi_t ---

screen_dpi_t::screen_dpi_t(from_screens_t) {
  const double factor = platform::max_backing_scale();
  dpi_x_ = dpi_y_ = static_cast<int>(factor * 96.0);
}

// --- display_t ---

display_t::display_t() : logger_(logger_name) {}

display_t::display_t(std::int32_t index, std::uint32_t id, bool backing_pixels)
    : logger_(logger_name),
      index_(index),
      name_(string_t::format("screen_%i", static_cast<int>(id))),
      id_(id),
      backing_pixels_(backing_pixels) {
  refresh();
}

display_t::display_t(const display_t& other) : logger_(logger_name) {
  copy_values(other);
  refresh();
}

display_t& display_t::operator=(const display_t& other) {
  if (this != &other) copy_values(other);
  return *this;
}

display_t::~display_t() = default;

void display_t::copy_values(const display_t& other) {
  refreshed_ = other.refreshed_;
  frame_ = other.frame_;
  is_main_ = other.is_main_;
  index_ = other.index_;
  name_ = other.name_;
  id_ = other.id_;
  backing_pixels_ = other.backing_pixels_;
}

bool display_t::refresh() {
  std::vector<platform::display_info_t> all;
  if (platform::display_source().list(all) != 0) all.clear();
  const auto own = std::find_if(all.begin(), all.end(),
                                [&](const platform::display_info_t& d) { return d.id == id_; });
  // A display the system no longer lists reads as zero, like CoreGraphics.
  platform::display_info_t info;
  if (own != all.end()) info = *own;
  const std::int32_t w = static_cast<std::int32_t>(info.pixels_wide);
  const std::int32_t h = static_cast<std::int32_t>(info.pixels_high);
  is_main_ = info.is_main;
  logger_.debug("display %u: %i x %i, backing pixels %i", id_, w, h,
                static_cast<int>(backing_pixels_));
  frame_.left = static_cast<std::int32_t>(info.x);
  frame_.top = static_cast<std::int32_t>(info.y);
  frame_.right = frame_.left + w;
  frame_.bottom = frame_.top + h;
  scale_x_ = scale_y_ = 1.0f;
  if (backing_pixels_) {
    // The screen of the same id, else the main screen.
    const platform::display_info_t* screen = own != all.end() ? &*own : nullptr;
    if (screen == nullptr) {
      const auto main = std::find_if(all.begin(), all.end(),
                                     [](const platform::display_info_t& d) { return d.is_main; });
      if (main != all.end()) screen = &*main;
    }
    double backing_w = 0;
    double backing_h = 0;
    float scale = 0;
    if (screen != nullptr) {
      backing_w = screen->width * screen->backing_scale;
      backing_h = screen->height * screen->backing_scale;
      scale = static_cast<float>(screen->backing_scale);
    }
    logger_.debug("display %u backing store: %i x %i", id_, static_cast<int>(backing_w),
                  static_cast<int>(backing_h));
    frame_.right = frame_.left + static_cast<std::int32_t>(backing_w);
    frame_.bottom = frame_.top + static_cast<std::int32_t>(backing_h);
    scale_x_ = scale_y_ = scale;
  }
  refreshed_ = true;
  return true;
}

bool display_t::set_display_mode(const extent_t& requested) {
  std::int64_t width = requested.width();
  std::int64_t height = requested.height();
  if (width <= 0 || height <= 0) {
    logger_.warning("display %u: no mode for a size of %i x %i", id_, requested.width(),
                    requested.height());
    return false;
  }
  if (height < min_mode_height) {
    width = width * min_mode_height / height;
    height = min_mode_height;
  }
  std::vector<platform::display_info_t> all;
  if (platform::display_source().list(all) != 0) return false;
  const auto own = std::find_if(all.begin(), all.end(),
                                [&](const platform::display_info_t& d) { return d.id == id_; });
  if (own == all.end()) return false;
  std::vector<platform::display_mode_t> modes;
  for (const platform::display_mode_t& mode : own->modes) {
    // Low-resolution copies are offered only while sizes are in points.
    if (backing_pixels_ && mode.duplicate_low_resolution) continue;
    modes.push_back(mode);
  }
  std::stable_sort(modes.begin(), modes.end(),
                   [](const platform::display_mode_t& a, const platform::display_mode_t& b) {
                     return std::uint64_t{a.width} * a.height > std::uint64_t{b.width} * b.height;
                   });
  for (const platform::display_mode_t& mode : modes) {
    if (!mode.usable_for_desktop) continue;
    if (mode.width > static_cast<std::uint64_t>(width) ||
        mode.height > static_cast<std::uint64_t>(height)) {
      continue;
    }
    logger_.info("display %u: switching to %u x %u", id_, mode.width, mode.height);
    const int rc = platform::display_source().set_mode(id_, mode);
    if (rc == 0) return true;
    logger_.warning("display %u: mode %u x %u refused (%d)", id_, mode.width, mode.height, rc);
  }
  return false;
}

// --- display_list_t ---

display_list_t::display_list_t(bool backing_pixels)
    : backing_pixels_(backing_pixels), logger_(logger_name) {
  enumerate();
}

display_list_t::~display_list_t() = default;

void display_list_t::refresh() { enumerate(); }

void display_list_t::enumerate() {
  displays_.clear();
  main_ = nullptr;
  std::vector<platform::display_info_t> listed;
  const int rc = platform::display_source().list(listed);
  if (rc != 0 || listed.empty()) {
    logger_.info("no displays listed (%d)", rc);
    return;
  }
  if (listed.size() > max_displays) listed.resize(max_displays);
  logger_.info("%u displays", static_cast<unsigned>(listed.size()));

  std::vector<display_t> found;
  found.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    found.emplace_back(static_cast<std::int32_t>(i), listed[i].id, backing_pixels_);
  }
  // The last display that claims main is the main one; without any, the
  // first the system listed.
  std::size_t main_index = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].is_main()) main_index = i;
  }

  // Bubble sort by left edge that also swaps equal edges: two displays at
  // one left edge end in the reverse of the system's order.
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t n = order.size();
  for (std::size_t pass = 1; pass < n; ++pass) {
    for (std::size_t j = 0; j + 1 < n - pass + 1; ++j) {
      if (found[order[j]].frame().left >= found[order[j + 1]].frame().left) {
        std::swap(order[j], order[j + 1]);
      }
    }
  }
  // The list holds copies, which read the display once more.
  for (const std::size_t i : order) {
    display_t& added = displays_.push_back(found[i]);
    if (i == main_index) main_ = &added;
  }
}

display_t* display_list_t::at(std::uint32_t position) {
  if (position >= displays_.count()) return nullptr;
  auto it = displays_.begin();
  for (std::uint32_t i = 0; i < position; ++i) it.next();
  return &it.value();
}

display_t* display_list_t::find(const string_t& name) {
  if (name.empty()) return main_;
  for (display_t& display : displays_) {
    if (display.name() == name) return &display;
  }
  return nullptr;
}

std::uint32_t display_list_t::index_of(const string_t& name) {
  std::uint32_t position = 0;
  for (display_t& display : displays_) {
    if (name.empty() ? display.is_main() : display.name() == name) return position;
    ++position;
  }
  return 0;
}

void display_list_t::refresh_display(std::uint32_t position) {
  if (display_t* display = at(position)) display->refresh();
}

void display_list_t::set_backing_pixels(bool backing_pixels) {
  backing_pixels_ = backing_pixels;
  for (display_t& display : displays_) display.set_backing_pixels(backing_pixels);
}

}  // namespace base
