#include "ui/overlays/whiteboard_screens.h"

#include <cstring>

#include "ui/overlays/overlay_window.h"

namespace ui {

whiteboard_screens_t::surface_factory_t whiteboard_screens_t::default_surfaces() {
  return [](int width, int height) -> std::unique_ptr<platform::i_render_surface_t> {
    std::string problem;
    if (auto gl = platform::make_offscreen_gl_surface(width, height, &problem)) return gl;
    return platform::make_memory_render_surface(width, height);
  };
}

whiteboard_screens_t::whiteboard_screens_t(const std::vector<platform::monitor_t>& monitors,
                                           surface_factory_t surfaces, bool windows) {
  for (const platform::monitor_t& monitor : monitors) {
    if (monitor.bounds.empty()) continue;
    screen_t screen;
    screen.bounds = monitor.bounds;
    screen.surface = surfaces(monitor.bounds.width(), monitor.bounds.height());
    if (!screen.surface) continue;
    screen.surface->run_in_context([](platform::i_render_api_t& api) {
      api.init();
      api.enable_alpha_blending();
    });
    if (windows) {
      screen.window = std::make_unique<overlay_window_t>();
      screen.window->setWindowTitle(QStringLiteral("Korvane Whiteboard"));
      screen.window->move_to_screen(QRect(monitor.bounds.left, monitor.bounds.top,
                                          monitor.bounds.width(), monitor.bounds.height()));
    }
    screens_.push_back(std::move(screen));
  }
}

whiteboard_screens_t::~whiteboard_screens_t() { close(); }

void whiteboard_screens_t::close() {
  if (closed_) return;
  closed_ = true;
  for (screen_t& screen : screens_) {
    if (screen.window) screen.window->close();
  }
}

void whiteboard_screens_t::clear() {
  // Cleared when drawn on: a screen without shapes costs nothing.
  for (screen_t& screen : screens_) {
    screen.drawn = false;
    screen.pending.clear();
  }
}

void whiteboard_screens_t::show() {
  for (screen_t& screen : screens_) {
    if (!screen.drawn) {
      if (screen.picture.isNull()) continue;
      screen.picture = QImage();
    } else {
      const int w = screen.bounds.width();
      const int h = screen.bounds.height();
      std::vector<std::uint8_t> pixels;
      std::vector<std::function<void(platform::i_render_api_t&)>> pending;
      pending.swap(screen.pending);
      screen.surface->run_in_context([&](platform::i_render_api_t& api) {
        api.set_viewport(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        api.clear(0, 0, 0, 0);
        for (const auto& draw : pending) draw(api);
        api.read_pixels(w, h, pixels);
      });
      // Drawn on a clear target with blending: premultiplied colour.
      QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
      if (pixels.size() == static_cast<std::size_t>(w) * h * 4) {
        for (int y = 0; y < h; ++y) {
          std::memcpy(picture.scanLine(y), &pixels[static_cast<std::size_t>(y) * w * 4],
                      static_cast<std::size_t>(w) * 4);
        }
      } else {
        picture.fill(Qt::transparent);
      }
      screen.picture = std::move(picture);
    }
    if (screen.window) screen.window->view().set_picture(screen.picture);
  }
}

int whiteboard_screens_t::screen_of(base::point_t at) const {
  for (std::size_t i = 0; i < screens_.size(); ++i) {
    const platform::rect_t& b = screens_[i].bounds;
    if (b.left <= at.x && at.x < b.right && b.top <= at.y && at.y < b.bottom) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

whiteboard_screens_t::colour_t whiteboard_screens_t::split(std::uint32_t colour) {
  return {static_cast<float>(colour & 0xFF) / 255.0f,
          static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
          static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
          static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
}

void whiteboard_screens_t::on_screen_of(
    base::point_t at,
    const std::function<void(platform::i_render_api_t&,
                             const std::function<std::pair<float, float>(base::point_t)>&)>& work) {
  const int index = screen_of(at);
  if (index < 0) return;
  screen_t& screen = screens_[static_cast<std::size_t>(index)];
  const platform::rect_t b = screen.bounds;
  screen.drawn = true;
  // Drawn at show, all in one use of the context: making a context
  // current per shape costs more than the shape.
  screen.pending.push_back([b, work](platform::i_render_api_t& api) {
    // Desktop points to the renderer's pixels, whose y runs upwards.
    const auto map = [b](base::point_t p) {
      return std::pair<float, float>{static_cast<float>(p.x - b.left),
                                     static_cast<float>(b.height() - (p.y - b.top))};
    };
    work(api, map);
  });
}

void whiteboard_screens_t::draw_line(base::point_t from, base::point_t to, std::uint32_t colour,
                                     float width) {
  const colour_t c = split(colour);
  on_screen_of(from, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x1, y1] = map(from);
    const auto [x2, y2] = map(to);
    api.draw_line(x1, y1, x2, y2, c.r, c.g, c.b, c.a, width);
  });
}

void whiteboard_screens_t::draw_rect(base::point_t from, base::point_t to, std::uint32_t colour) {
  const colour_t c = split(colour);
  on_screen_of(from, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x1, y1] = map(from);
    const auto [x2, y2] = map(to);
    api.draw_rect_outline(x1, y1, x2, y2, c.r, c.g, c.b, c.a);
  });
}

void whiteboard_screens_t::fill_rect(base::point_t from, base::point_t to, std::uint32_t colour) {
  const colour_t c = split(colour);
  on_screen_of(from, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x1, y1] = map(from);
    const auto [x2, y2] = map(to);
    api.fill_rect(x1, y1, x2, y2, c.r, c.g, c.b, c.a);
  });
}

void whiteboard_screens_t::draw_circle(base::point_t centre, std::uint32_t colour, float radius) {
  const colour_t c = split(colour);
  on_screen_of(centre, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x, y] = map(centre);
    api.draw_circle(x, y, radius, c.r, c.g, c.b, c.a);
  });
}

void whiteboard_screens_t::fill_circle(base::point_t centre, std::uint32_t colour, float radius) {
  const colour_t c = split(colour);
  on_screen_of(centre, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x, y] = map(centre);
    api.fill_circle(x, y, radius, c.r, c.g, c.b, c.a);
  });
}

void whiteboard_screens_t::draw_arrow(base::point_t from, base::point_t to, std::uint32_t colour) {
  // The renderer fills arrows only; the outline is drawn as lines.
  const colour_t c = split(colour);
  on_screen_of(from, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x1, y1] = map(from);
    const auto [x2, y2] = map(to);
    const platform::shapes::arrow_t arrow = platform::shapes::arrow(x1, y1, x2, y2);
    for (const auto* part : {&arrow.shaft, &arrow.head}) {
      for (std::size_t i = 0; i < part->size(); ++i) {
        const auto& a = (*part)[i];
        const auto& b = (*part)[(i + 1) % part->size()];
        api.draw_line(a.x, a.y, b.x, b.y, c.r, c.g, c.b, c.a, 2.0f);
      }
    }
  });
}

void whiteboard_screens_t::fill_arrow(base::point_t from, base::point_t to, std::uint32_t colour) {
  const colour_t c = split(colour);
  on_screen_of(from, [=](platform::i_render_api_t& api, const auto& map) {
    const auto [x1, y1] = map(from);
    const auto [x2, y2] = map(to);
    api.draw_arrow(x1, y1, x2, y2, c.r, c.g, c.b, c.a);
  });
}

}  // namespace ui
