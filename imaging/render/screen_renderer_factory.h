#pragma once
// Builds the renderers of the remote screen view. Kind 1 ("opengl") is the
// one kind; a kind without an implementation ("undef") and a construction
// that fails give no renderer (and a log line), which the caller handles.

#include <cstdint>

#include "base/logging/logger.h"
#include "imaging/render/screen_renderer.h"

namespace imaging {

// "opengl" for 1, "undef" otherwise.
const char* renderer_kind_name(std::int32_t kind);

class screen_renderer_factory_t {
 public:
  // Every renderer made gets `app` (not owned; may be null).
  explicit screen_renderer_factory_t(i_renderer_app_t* app = nullptr)
      : log_("renderer_factory"), app_(app) {}

  // The renderer (its first counted reference with the caller), or none.
  screen_renderer_ref_t create(std::int32_t kind, platform::i_render_surface_t* surface,
                               view_scale_mode_t scale_mode);
  // After a renderer of `kind` was lost: the same kind again.
  screen_renderer_ref_t recreate(std::int32_t kind, platform::i_render_surface_t* surface,
                                 view_scale_mode_t scale_mode);

 private:
  base::logger_t log_;
  i_renderer_app_t* app_;
};

}  // namespace imaging
