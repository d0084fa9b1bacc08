#include "imaging/render/renderer_app.h"

#include <utility>

#include "base/system/displays.h"

namespace imaging {

main_queue_renderer_app_t::main_queue_renderer_app_t(platform::main_queue_t& queue,
                                                     std::function<display_scale_t()> local_scale)
    : queue_(queue), local_scale_(std::move(local_scale)) {}

display_scale_t main_queue_renderer_app_t::local_display_scale() {
  if (local_scale_) return local_scale_();
  const base::screen_dpi_t dpi(base::screen_dpi_t::from_screens);
  // No screen at all reads 0 dpi: keep pictures at their own size then.
  if (dpi.dpi_x() <= 0 || dpi.dpi_y() <= 0) return {};
  return {dpi.scale_x(), dpi.scale_y()};
}

}  // namespace imaging
