#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture/fill_in.h"
#include "platform/capture/screen_capture.h"
#include "platform/clock_source.h"
#include "platform/x11/cursor_image.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/monitor_list.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

// More rectangles than this are folded into their bounding box: the grab
// and the consumers' bookkeeping stay bounded.
constexpr std::size_t max_rects = 64;

// The pipeline's format for a visual of that depth, if it has one.
bool format_of(Display* display, const Visual* visual, int depth, pixel_format_t& format) {
  int bits = 0;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  if (visual == nullptr) return false;
  if (bits == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
      visual->blue_mask == 0xff) {
    format = pixel_format_t::bgrx;
    return true;
  }
  if (bits == 16 && visual->red_mask == 0xf800 && visual->green_mask == 0x7e0 &&
      visual->blue_mask == 0x1f) {
    format = pixel_format_t::rgb565;
    return true;
  }
  if (bits == 16 && visual->red_mask == 0x7c00 && visual->green_mask == 0x3e0 &&
      visual->blue_mask == 0x1f) {
    format = pixel_format_t::rgb555;
    return true;
  }
  return false;
}

rect_t moved(const rect_t& r, int dx, int dy) {
  return rect_t{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

std::string window_text(std::uint64_t window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(window));
  return text;
}

rect_t bounding_box(const std::vector<rect_t>& rects) {
  rect_t box = rects.front();
  for (const rect_t& r : rects) {
    box = rect_t{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                 std::max(box.bottom, r.bottom)};
  }
  return box;
}

void add_rects(std::vector<rect_t>& into, const std::vector<rect_t>& more) {
  into.insert(into.end(), more.begin(), more.end());
  if (into.size() > max_rects) into = {bounding_box(into)};
}

// Rows [top, bottom) that cover the rectangles, merged where they overlap.
std::vector<std::pair<int, int>> row_bands(std::vector<rect_t> rects) {
  std::sort(rects.begin(), rects.end(),
            [](const rect_t& a, const rect_t& b) { return a.top < b.top; });
  std::vector<std::pair<int, int>> bands;
  for (const rect_t& r : rects) {
    if (r.empty()) continue;
    if (!bands.empty() && r.top <= bands.back().second) {
      bands.back().second = std::max(bands.back().second, r.bottom);
    } else {
      bands.emplace_back(r.top, r.bottom);
    }
  }
  return bands;
}

// One frame of the pool with what it has missed since it was last filled.
struct pooled_frame_t {
  std::shared_ptr<frame_t> frame;
  XShmSegmentInfo segment{};
  bool attached = false;
  bool owes_whole = true;
  std::vector<rect_t> owed;
};

class x11_capture_t : public i_screen_capture_t {
 public:
  x11_capture_t(x11::display_ptr_t display, const capture_options_t& options,
                i_capture_sink_t& sink)
      : display_(display.get()),
        options_(options),
        sink_(sink),
        owned_display_(std::move(display)) {}

  ~x11_capture_t() override {
    loop_.stop();
    // The server drops the attachments with the connection; the mappings
    // go with the last reference to each frame.
  }

  // On the caller's thread, before the loop runs: everything that can make
  // the stream fail to start.
  bool open(std::string& problem) {
    Display* d = display_;
    x11::error_scope_t scope(d);
    root_ = DefaultRootWindow(d);
    source_ = root_;
    if (options_.window != 0) {
      window_ = static_cast<Window>(options_.window);
      source_ = window_;
      // Its structure events first, so no change falls between the look
      // and the events.
      if (static_cast<std::uint64_t>(window_) == options_.window) {
        XSelectInput(d, window_, StructureNotifyMask);
      }
      if (static_cast<std::uint64_t>(window_) != options_.window || scope.error() != 0) {
        problem = "no window " + window_text(options_.window);
        return false;
      }
      if (!find_window(problem)) return false;
    } else {
      const int screen = DefaultScreen(d);
      visual_ = DefaultVisual(d, screen);
      depth_ = DefaultDepth(d, screen);
      if (!format_of(d, visual_, depth_, format_)) {
        problem = "the screen's pixel layout has no frame format";
        return false;
      }
      if (!find_area(problem)) return false;
    }
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    use_shm_ = XShmQueryExtension(d) && XShmQueryVersion(d, &major, &minor, &pixmaps);
    int error_base = 0;
    if (options_.use_damage && XDamageQueryExtension(d, &damage_event_, &error_base)) {
      damage_ = XDamageCreate(d, source_, XDamageReportNonEmpty);
      region_ = XFixesCreateRegion(d, nullptr, 0);
    }
    if (options_.with_cursor && x11::has_xfixes(d, &fixes_event_)) {
      XFixesSelectCursorInput(d, root_, XFixesDisplayCursorNotifyMask);
      cursor_ = true;
    }
    randr_event_ = x11::randr_event_base(d);
    if (randr_event_ >= 0)
      XRRSelectInput(d, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
    XSelectInput(d, root_, StructureNotifyMask);
    if (scope.error() != 0 && damage_ != 0) {
      damage_ = 0;
    }
    return true;
  }

  void run() {
    loop_.start(std::move(owned_display_), "capture", [this](Display* d) { return step(d); });
  }

  rect_t area() const override {
    std::lock_guard<std::mutex> guard(area_lock_);
    return area_;
  }

 private:
  bool find_area(std::string& problem) {
    const std::vector<monitor_t> monitors = x11::list_monitors(display_);
    const monitor_t* monitor = find_monitor(monitors, options_.monitor_name);
    if (monitor == nullptr) {
      problem = options_.monitor_name.empty() ? "no main monitor"
                                              : "no monitor named " + options_.monitor_name;
      return false;
    }
    rect_t bounds = monitor->bounds;
    if (!options_.area.empty()) {
      bounds = intersect(moved(options_.area, bounds.left, bounds.top), monitor->bounds);
      if (bounds.empty()) {
        problem = "the area lies outside " + monitor->name;
        return false;
      }
    }
    std::lock_guard<std::mutex> guard(area_lock_);
    area_ = bounds;
    visible_ = frame_rect();
    return true;
  }

  // The window's place on the root and the part of it on the screen, which
  // is all of it the server can give.
  bool find_window(std::string& problem) {
    const std::string missing = "no window " + window_text(options_.window);
    x11::error_scope_t scope(display_);
    XWindowAttributes attributes{};
    XWindowAttributes root{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0 ||
        XGetWindowAttributes(display_, root_, &root) == 0 || scope.error_after_reply() != 0) {
      problem = missing;
      return false;
    }
    if (attributes.c_class == InputOnly) {
      problem = "window " + window_text(options_.window) + " has no picture";
      return false;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child)) {
      problem = missing;
      return false;
    }
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    if (!format_of(display_, visual_, depth_, format_)) {
      problem = "the window's pixel layout has no frame format";
      return false;
    }
    mapped_ = attributes.map_state == IsViewable;
    const rect_t bounds{x, y, x + attributes.width, y + attributes.height};
    const rect_t screen{0, 0, root.width, root.height};
    std::lock_guard<std::mutex> guard(area_lock_);
    area_ = bounds;
    visible_ = moved(intersect(bounds, screen), -x, -y);
    return true;
  }

  // Where frame point 0, 0 lies in the grabbed drawable.
  int origin_x() const { return window_ != 0 ? 0 : area_.left; }
  int origin_y() const { return window_ != 0 ? 0 : area_.top; }

  rect_t frame_rect() const { return rect_t{0, 0, area_.width(), area_.height()}; }

  // Ends the stream: one error to the sink, no frame after it.
  int fail(const std::string& what) {
    if (!failed_) sink_.on_capture_error(what);
    failed_ = true;
    return -1;
  }

  int step(Display* d) {
    if (d == nullptr) return fail("the display server connection was lost");
    bool layout_changed = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (randr_event_ >= 0) XRRUpdateConfiguration(&event);
      if (window_ != 0 && event.xany.window == window_ &&
          event.type != damage_event_ + XDamageNotify) {
        if (event.type == DestroyNotify) return fail("the window is gone");
        if (event.type == ConfigureNotify) layout_changed = true;
        if (event.type == UnmapNotify) mapped_ = false;
        if (event.type == MapNotify) {
          mapped_ = true;
          owe_whole();
        }
      } else if (damage_ != 0 && event.type == damage_event_ + XDamageNotify) {
        damaged_ = true;
      } else if (cursor_ && event.type == fixes_event_ + XFixesCursorNotify) {
        cursor_changed_ = true;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == root_) {
        layout_changed = true;
      } else if (randr_event_ >= 0 && (event.type == randr_event_ + RRScreenChangeNotify ||
                                       event.type == randr_event_ + RRNotify)) {
        layout_changed = true;
      }
    }
    if (x11::connection_lost(d)) return fail("the display server connection was lost");
    if (layout_changed && !relayout()) return -1;
    if (damaged_) collect_damage();
    if (cursor_changed_ || !cursor_sent_) send_cursor();
    // An unmapped window has no picture to grab; its map brings a whole one.
    if (window_ != 0 && !mapped_) return 50;

    const std::uint64_t now = system_monotonic_us();
    const bool first = sequence_ == 0;
    const std::uint64_t interval =
        1'000'000 / static_cast<std::uint64_t>(
                        std::max(1, damage_ != 0 ? options_.max_rate : options_.fallback_rate));
    const std::uint64_t due = last_frame_us_ + interval;
    if (!first && now < due) return static_cast<int>((due - now + 999) / 1000);
    if (damage_ == 0) {
      // No damage reports: every grab is a whole one.
      pending_ = {frame_rect()};
    }
    if (first || whole_pending_ || !pending_.empty()) {
      if (!deliver()) return failed_ ? -1 : 5;
      last_frame_us_ = now;
    }
    return damage_ != 0 ? 1000 : static_cast<int>(interval / 1000);
  }

  void collect_damage() {
    damaged_ = false;
    XDamageSubtract(display_, damage_, None, region_);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(display_, region_, &count);
    std::vector<rect_t> found;
    for (int i = 0; i < count; ++i) {
      // In the drawable's coordinates: moved into the frame's, and cut to
      // the part that is grabbed.
      const rect_t drawn{rects[i].x, rects[i].y, rects[i].x + rects[i].width,
                         rects[i].y + rects[i].height};
      const rect_t inside = intersect(moved(drawn, -origin_x(), -origin_y()), visible_);
      if (!inside.empty()) found.push_back(inside);
    }
    if (rects != nullptr) XFree(rects);
    add_rects(pending_, found);
  }

  void send_cursor() {
    cursor_changed_ = false;
    cursor_sent_ = true;
    if (!cursor_) return;
    x11::error_scope_t scope(display_);
    if (std::optional<cursor_image_t> image = x11::read_cursor(display_)) sink_.on_cursor(*image);
  }

  // A change of the screen layout or of the window: the same monitor or
  // window at a new place or size recreates the frames; a vanished monitor
  // or window ends the stream. A window that only moved keeps its picture.
  bool relayout() {
    const rect_t old = area_;
    const rect_t old_visible = visible_;
    std::string problem;
    if (!(window_ != 0 ? find_window(problem) : find_area(problem))) {
      fail(window_ != 0 ? "the window is gone" : problem);
      return false;
    }
    const bool resized = old.width() != area_.width() || old.height() != area_.height();
    if (old == area_ || (window_ != 0 && !resized && old_visible == visible_)) return true;
    if (resized) release_pool();
    owe_whole();
    return true;
  }

  void owe_whole() {
    for (pooled_frame_t& entry : pool_) entry.owes_whole = true;
    pending_.clear();
    whole_pending_ = true;
  }

  void release_pool() {
    for (pooled_frame_t& entry : pool_) {
      if (entry.attached) XShmDetach(display_, &entry.segment);
    }
    XSync(display_, False);
    last_.reset();
    pool_.clear();
  }

  pooled_frame_t* make_frame() {
    pooled_frame_t entry;
    const int width = area_.width();
    const int height = area_.height();
    const int bpp = bytes_per_pixel(format_);
    const int stride = (width * bpp + 3) / 4 * 4;
    if (use_shm_) {
      const std::size_t bytes = static_cast<std::size_t>(stride) * height;
      const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (id >= 0) {
        void* address = ::shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
          entry.segment.shmid = id;
          entry.segment.shmaddr = static_cast<char*>(address);
          entry.segment.readOnly = False;
          x11::error_scope_t scope(display_);
          XShmAttach(display_, &entry.segment);
          entry.attached = scope.error() == 0;
          if (entry.attached) {
            entry.frame = std::make_shared<frame_t>(width, height, format_, stride,
                                                    static_cast<std::uint8_t*>(address),
                                                    [](std::uint8_t* p) { ::shmdt(p); });
          } else {
            ::shmdt(address);
            use_shm_ = false;
          }
        }
        // Gone once the server and we have detached.
        ::shmctl(id, IPC_RMID, nullptr);
      } else {
        use_shm_ = false;
      }
    }
    if (!entry.frame) entry.frame = std::make_shared<frame_t>(width, height, format_);
    pool_.push_back(std::move(entry));
    return &pool_.back();
  }

  // A frame nobody else holds, a new one while the pool has room, else none.
  pooled_frame_t* free_frame() {
    for (pooled_frame_t& entry : pool_) {
      if (entry.frame.use_count() == 1) return &entry;
    }
    if (pool_.size() < 8) return make_frame();
    return nullptr;
  }

  // Grabs rows [top, bottom) of the frame's grabbed part into the frame.
  bool grab_rows(pooled_frame_t& entry, int top, int bottom) {
    frame_t& frame = *entry.frame;
    top = std::max(top, visible_.top);
    bottom = std::min(bottom, visible_.bottom);
    const int height = bottom - top;
    if (height <= 0 || visible_.empty()) return true;
    Display* d = display_;
    std::uint8_t* target = frame.pixels() + static_cast<std::size_t>(top) * frame.stride();
    // The server lays shared rows out at the frame's own stride only when
    // they are whole rows.
    const bool whole_rows = visible_.left == 0 && visible_.right == frame.width();
    if (entry.attached && whole_rows) {
      XImage image{};
      image.width = frame.width();
      image.height = height;
      image.format = ZPixmap;
      image.data = reinterpret_cast<char*>(target);
      image.obdata = reinterpret_cast<char*>(&entry.segment);
      image.byte_order = ImageByteOrder(d);
      image.bitmap_unit = BitmapUnit(d);
      image.bitmap_bit_order = BitmapBitOrder(d);
      image.bitmap_pad = 32;
      image.depth = depth_;
      image.bytes_per_line = frame.stride();
      image.bits_per_pixel = bytes_per_pixel(format_) * 8;
      image.red_mask = visual_->red_mask;
      image.green_mask = visual_->green_mask;
      image.blue_mask = visual_->blue_mask;
      XInitImage(&image);
      return XShmGetImage(d, source_, &image, origin_x(), origin_y() + top, AllPlanes) != 0;
    }
    XImage* image = XGetImage(d, source_, origin_x() + visible_.left, origin_y() + top,
                              static_cast<unsigned>(visible_.width()),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const int bpp = bytes_per_pixel(format_);
    const std::size_t row = static_cast<std::size_t>(visible_.width()) * bpp;
    target += static_cast<std::size_t>(visible_.left) * bpp;
    for (int y = 0; y < height; ++y) {
      std::memcpy(target + static_cast<std::size_t>(y) * frame.stride(),
                  image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line, row);
    }
    XDestroyImage(image);
    return true;
  }

  bool deliver() {
    pooled_frame_t* entry = free_frame();
    // Every frame is held downstream: the changes wait for the next round.
    if (entry == nullptr) return false;
    const bool whole = whole_pending_ || sequence_ == 0;
    // Without the frame delivered last to fill in from, everything is grabbed afresh and
    // reported so.
    const bool fill_in = !whole && last_ && last_->width() == entry->frame->width() &&
                         last_->height() == entry->frame->height() &&
                         last_->format() == entry->frame->format();
    x11::error_scope_t scope(display_);
    bool ok = true;
    if (!fill_in) {
      ok = grab_rows(*entry, 0, area_.height());
    } else {
      // Whole rows of the frame's width share the frame's stride, so each
      // band lands in place without a copy.
      for (const auto& [top, bottom] : row_bands(pending_)) {
        ok = ok && grab_rows(*entry, top, bottom);
      }
    }
    // The grabs wait for their replies, so their errors are in.
    if (!ok || scope.error_after_reply() != 0) {
      // The screen may have shrunk under the grab; the layout event that
      // follows sorts it out. A connection that is gone ends the stream.
      if (x11::connection_lost(display_)) fail("the display server connection was lost");
      return false;
    }
    if (fill_in) fill_in_from_last(*entry);
    entry->owes_whole = false;
    entry->owed.clear();
    captured_frame_t out;
    out.frame = entry->frame;
    out.whole = whole;
    out.dirty = fill_in ? pending_ : std::vector<rect_t>{frame_rect()};
    out.sequence = ++sequence_;
    for (pooled_frame_t& other : pool_) {
      if (&other == entry) continue;
      if (whole) {
        other.owes_whole = true;
      } else {
        add_rects(other.owed, out.dirty);
      }
    }
    pending_.clear();
    whole_pending_ = false;
    last_ = entry->frame;
    sink_.on_frame(out);
    return true;
  }

  // Outside the dirty rectangles a frame must equal the one delivered last:
  // consumers compare only the dirty part and take the rest as it was. The
  // grabbed rows may already hold drawing whose damage is not in yet, and
  // what the frame missed since it was last filled comes from the last frame.
  void fill_in_from_last(pooled_frame_t& entry) {
    frame_t& frame = *entry.frame;
    std::vector<rect_t> stale = entry.owes_whole ? std::vector<rect_t>{frame_rect()} : entry.owed;
    for (const auto& [top, bottom] : row_bands(pending_)) {
      stale.push_back(rect_t{0, top, frame.width(), bottom});
    }
    fill_in_from(frame, *last_, pending_, stale);
  }

  Display* display_;
  capture_options_t options_;
  i_capture_sink_t& sink_;
  x11::display_ptr_t owned_display_;
  Window root_ = 0;
  // The window of a window stream, else 0; the drawable grabbed (the root
  // or that window).
  Window window_ = 0;
  Window source_ = 0;
  const Visual* visual_ = nullptr;
  int depth_ = 0;
  bool mapped_ = true;
  pixel_format_t format_ = pixel_format_t::bgrx;
  mutable std::mutex area_lock_;
  rect_t area_;
  // The part of the frame that is grabbed (a window's part off the screen
  // stays black).
  rect_t visible_;
  bool use_shm_ = false;
  Damage damage_ = 0;
  XserverRegion region_ = 0;
  int damage_event_ = 0;
  int fixes_event_ = 0;
  int randr_event_ = -1;
  bool cursor_ = false;
  bool cursor_sent_ = false;
  bool cursor_changed_ = false;
  bool damaged_ = false;
  bool failed_ = false;
  bool whole_pending_ = true;
  std::vector<rect_t> pending_;
  std::vector<pooled_frame_t> pool_;
  // The frame delivered last (kept out of the pool's reuse while it is).
  std::shared_ptr<const frame_t> last_;
  std::uint64_t sequence_ = 0;
  std::uint64_t last_frame_us_ = 0;
  x11::event_loop_t loop_;
};

class x11_capture_factory_t : public i_screen_capture_factory_t {
 public:
  std::unique_ptr<i_screen_capture_t> start(const capture_options_t& options,
                                            i_capture_sink_t& sink) override {
    x11::display_ptr_t display = x11::open_display();
    if (!display) {
      sink.on_capture_error("no display server");
      return nullptr;
    }
    auto capture = std::make_unique<x11_capture_t>(std::move(display), options, sink);
    std::string problem;
    if (!capture->open(problem)) {
      sink.on_capture_error(problem);
      return nullptr;
    }
    capture->run();
    return capture;
  }
};

}  // namespace

i_screen_capture_factory_t& x11_screen_capture() {
  static x11_capture_factory_t factory;
  return factory;
}

}  // namespace platform
