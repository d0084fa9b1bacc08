#include "session/outgoing/headless_screen.h"

#include <time.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "base/error/exception.h"
#include "imaging/png/png_image.h"
#include "imaging/remote/frame_slice_decoder.h"
#include "imaging/render/gl_screen_renderer.h"
#include "platform/render/render_surface.h"
#include "session/outgoing/remote_screen.h"

namespace app {

namespace {

// A surface that reports each present with the time and the pixel at the
// picture's top-left corner, so a test measures when a picture reached the
// screen.
class probed_surface_t final : public platform::i_render_surface_t {
 public:
  probed_surface_t(std::unique_ptr<platform::i_render_surface_t> inner,
                   const std::atomic<std::FILE*>* out)
      : inner_(std::move(inner)), out_(out) {}
  // Where the picture lies in the surface (top-down); set before the first
  // present, asked at every one.
  void set_picture_place(std::function<base::rect_t()> place) { place_ = std::move(place); }
  platform::rect_t bounds() override { return inner_->bounds(); }
  void set_cursor(const platform::cursor_view_t& cursor) override { inner_->set_cursor(cursor); }
  void present() override {
    inner_->present();
    std::FILE* const out = out_->load();
    if (out == nullptr) return;
    const platform::rect_t b = inner_->bounds();
    const base::rect_t d = place_ ? place_() : base::rect_t{};
    const std::int32_t x = std::clamp(d.left - b.left, 0, std::max(b.width() - 1, 0));
    const std::int32_t y = std::clamp(d.top - b.top, 0, std::max(b.height() - 1, 0));
    // Whole columns, which every surface answers alike (top row first).
    std::vector<std::uint8_t> pixels;
    inner_->run_in_context(
        [&](platform::i_render_api_t& g) { g.read_pixels(x + 1, b.height(), pixels); });
    const std::size_t at = (static_cast<std::size_t>(y) * (x + 1) + x) * 4;
    if (pixels.size() < at + 4) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    // Format-1 pixels are B, G, R, A in memory.
    std::fprintf(out, "presented %lld %02x%02x%02x\n", us, pixels[at + 2], pixels[at + 1],
                 pixels[at]);
    std::fflush(out);
  }
  void set_option(std::uint32_t option) override { inner_->set_option(option); }
  void run_in_context(const std::function<void(platform::i_render_api_t&)>& work) override {
    inner_->run_in_context(work);
  }

 private:
  std::unique_ptr<platform::i_render_surface_t> inner_;
  const std::atomic<std::FILE*>* out_;
  std::function<base::rect_t()> place_;
};

// A window's surface, which outlives the screens drawn into it.
class borrowed_surface_t final : public platform::i_render_surface_t {
 public:
  explicit borrowed_surface_t(platform::i_render_surface_t* inner) : inner_(inner) {}
  platform::rect_t bounds() override { return inner_->bounds(); }
  void set_cursor(const platform::cursor_view_t& cursor) override { inner_->set_cursor(cursor); }
  void present() override { inner_->present(); }
  void set_option(std::uint32_t option) override { inner_->set_option(option); }
  void run_in_context(const std::function<void(platform::i_render_api_t&)>& work) override {
    inner_->run_in_context(work);
  }

 private:
  platform::i_render_surface_t* inner_;
};

std::unique_ptr<platform::i_render_surface_t> surface_of(platform::i_render_surface_t* window,
                                                         std::int32_t width, std::int32_t height) {
  if (window != nullptr) return std::make_unique<borrowed_surface_t>(window);
  return platform::make_memory_render_surface(width, height);
}

}  // namespace

// The session's screen: a remote screen over its own decoder and memory
// surface, which tells the owner when it goes.
class headless_screen_t::screen_t final : public i_session_screen_t {
 public:
  screen_t(headless_screen_t* owner, i_packet_link_t* channel)
      : owner_(owner),
        surface_(std::make_unique<probed_surface_t>(
            surface_of(owner->window_surface_, owner->width_, owner->height_), &owner->probe_)),
        screen_(
            owner->dispatcher_, channel, &decoder_,
            [this](bool) {
              return imaging::screen_renderer_ref_t(
                  new imaging::gl_screen_renderer_t(surface_.get(), imaging::scale_unscaled));
            },
            false, owner->screenshot_directory_) {
    // Only a renderer of this screen presents, and it holds the place.
    if (owner->window_ != nullptr) screen_.set_session_window(owner->window_);
    surface_->set_picture_place([this] {
      const imaging::screen_renderer_ref_t renderer = screen_.image().renderer();
      return renderer ? renderer->destination_rect() : base::rect_t{};
    });
  }
  ~screen_t() override { owner_->forget(this); }
  screen_t(const screen_t&) = delete;
  screen_t& operator=(const screen_t&) = delete;

  remote_screen_t& remote() { return screen_; }

  void start() override { screen_.start(); }
  void stop() override { screen_.stop(); }
  void feature_control(std::uint8_t kind, std::uint8_t generation, std::uint64_t flags) override {
    screen_.feature_control(kind, generation, flags);
  }
  void reset_queues() override { screen_.reset_queues(); }
  void set_remote_input(bool on) override { screen_.set_remote_input(on); }
  void set_input_allowed(bool on) override { screen_.set_input_allowed(on); }
  void peer_value(std::int8_t value) override { screen_.peer_value(value); }
  bool write_thumbnail(const std::string& path) override { return screen_.write_thumbnail(path); }
  i_remote_image_t* view_settings() override { return screen_.view_settings(); }
  void set_first_image_handler(std::function<void()> handler) override {
    screen_.set_first_image_handler(std::move(handler));
  }

 private:
  headless_screen_t* owner_;
  imaging::frame_slice_decoder_t decoder_;
  std::unique_ptr<probed_surface_t> surface_;
  remote_screen_t screen_;
};

headless_screen_t::headless_screen_t(base::event_dispatcher_t* dispatcher,
                                     std::string screenshot_directory, std::int32_t width,
                                     std::int32_t height)
    : dispatcher_(dispatcher),
      screenshot_directory_(std::move(screenshot_directory)),
      width_(width),
      height_(height) {}

headless_screen_t::~headless_screen_t() = default;

session_screen_factory_t headless_screen_t::factory() {
  return [this](i_packet_link_t* channel) -> std::unique_ptr<i_session_screen_t> {
    auto made = std::make_unique<screen_t>(this, channel);
    std::lock_guard<std::mutex> guard(lock_);
    current_ = made.get();
    return made;
  };
}

void headless_screen_t::forget(screen_t* screen) {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == screen) current_ = nullptr;
}

imaging::image_t headless_screen_t::picture() {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == nullptr) return {};
  const imaging::screen_renderer_ref_t renderer = current_->remote().image().renderer();
  if (!renderer) return {};
  try {
    // The monitor shown, which following the peer's focus or cursor changes.
    const std::int32_t shown = renderer->current_viewport();
    return renderer->copy_viewport_image(0, shown > 0 ? static_cast<std::uint32_t>(shown) : 0);
  } catch (const base::exception_t&) {
    // No viewport yet: the peer has not sent its monitors.
    return {};
  }
}

void headless_screen_t::surface_changed() {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == nullptr) return;
  if (const imaging::screen_renderer_ref_t renderer = current_->remote().image().renderer()) {
    renderer->surface_changed();
  }
}

bool headless_screen_t::map_point(std::int32_t& x, std::int32_t& y) {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == nullptr) return false;
  const imaging::screen_renderer_ref_t renderer = current_->remote().image().renderer();
  if (!renderer) return false;
  base::point_t point{x, y};
  const bool inside = renderer->map_view_point(point);
  x = point.x;
  y = point.y;
  return inside;
}

bool headless_screen_t::content_view(std::int32_t& width, std::int32_t& height, bool& stretched) {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == nullptr) return false;
  const imaging::screen_renderer_ref_t renderer = current_->remote().image().renderer();
  if (!renderer || renderer->current_viewport() < 0) return false;
  const base::extent_t size =
      renderer->viewport_size(static_cast<std::uint32_t>(renderer->current_viewport()));
  width = size.width();
  height = size.height();
  stretched = renderer->scale_mode() == imaging::scale_fit;
  return width > 0 && height > 0;
}

bool headless_screen_t::scroll_state(std::int32_t& x, std::int32_t& y, std::int32_t& range_x,
                                     std::int32_t& range_y) {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == nullptr) return false;
  const imaging::screen_renderer_ref_t renderer = current_->remote().image().renderer();
  if (!renderer) return false;
  const base::point_t offset = renderer->scroll_state(nullptr, nullptr);
  const base::point_t range = renderer->scroll_range();
  x = offset.x;
  y = offset.y;
  range_x = range.x;
  range_y = range.y;
  return true;
}

bool headless_screen_t::scroll_to(float fx, float fy) {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_ == nullptr) return false;
  const imaging::screen_renderer_ref_t renderer = current_->remote().image().renderer();
  if (!renderer || !renderer->set_scroll_position(fx, fy)) return false;
  renderer->redraw();
  return true;
}

bool headless_screen_t::save_png(const std::string& path) {
  const imaging::image_t shown = picture();
  if (!shown.has_pixels() || shown.width() <= 0 || shown.height() <= 0) return false;
  try {
    imaging::write_png(shown, path);
    return true;
  } catch (const base::exception_t&) {
    return false;
  }
}

std::uint64_t headless_screen_t::packets_taken() {
  std::lock_guard<std::mutex> guard(lock_);
  return current_ != nullptr ? current_->remote().packets_taken() : 0;
}

}  // namespace app
