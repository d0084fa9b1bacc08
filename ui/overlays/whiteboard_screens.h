#pragma once
// The whiteboard's drawing side: per monitor (platform's RandR monitors)
// an OpenGL surface (Mesa's offscreen buffer, else memory) and an overlay
// window that shows what it drew. A shape goes to the first screen whose
// frame holds its start point (or a circle's centre), Sx <= x < Sx + Sw,
// mapped into that screen's pixels; another screen never gets it.
// Main thread only.

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/monitors.h"
#include "platform/render/render_surface.h"
#include "ui/overlays/whiteboard_board.h"

namespace ui {

class overlay_window_t;

class whiteboard_screens_t final : public wb::i_screen_set_t {
 public:
  // A drawing surface of that many pixels; null when it cannot be made.
  using surface_factory_t =
      std::function<std::unique_ptr<platform::i_render_surface_t>(int width, int height)>;
  // Mesa's offscreen buffer, else memory.
  static surface_factory_t default_surfaces();

  // `windows`: show overlay windows (tests and the benchmark draw without).
  whiteboard_screens_t(const std::vector<platform::monitor_t>& monitors, surface_factory_t surfaces,
                       bool windows = true);
  ~whiteboard_screens_t() override;

  void clear() override;
  void show() override;
  void close() override;
  void draw_line(base::point_t from, base::point_t to, std::uint32_t colour, float width) override;
  void draw_rect(base::point_t from, base::point_t to, std::uint32_t colour) override;
  void fill_rect(base::point_t from, base::point_t to, std::uint32_t colour) override;
  void draw_circle(base::point_t centre, std::uint32_t colour, float radius) override;
  void fill_circle(base::point_t centre, std::uint32_t colour, float radius) override;
  void draw_arrow(base::point_t from, base::point_t to, std::uint32_t colour) override;
  void fill_arrow(base::point_t from, base::point_t to, std::uint32_t colour) override;

  std::size_t screen_count() const { return screens_.size(); }
  // The screen that takes a shape starting at `at`; -1 for none.
  int screen_of(base::point_t at) const;
  // What a screen showed at the last show (format ARGB32).
  const QImage& picture(std::size_t screen) const { return screens_[screen].picture; }
  overlay_window_t* window(std::size_t screen) const { return screens_[screen].window.get(); }

 private:
  struct screen_t {
    platform::rect_t bounds;
    std::unique_ptr<platform::i_render_surface_t> surface;
    std::unique_ptr<overlay_window_t> window;
    QImage picture;
    bool drawn = false;
    // The frame's shapes, drawn at show.
    std::vector<std::function<void(platform::i_render_api_t&)>> pending;
  };
  struct colour_t {
    float r, g, b, a;
  };
  static colour_t split(std::uint32_t colour);
  // Runs `work` with the renderer and the point mapper of the screen that
  // takes `at`.
  void on_screen_of(
      base::point_t at,
      const std::function<void(platform::i_render_api_t&,
                               const std::function<std::pair<float, float>(base::point_t)>& map)>&
          work);

  std::vector<screen_t> screens_;
  bool closed_ = false;
};

}  // namespace ui
