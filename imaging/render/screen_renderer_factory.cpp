/*
 * Turns a renderer kind into a working renderer or an empty reference. Creation refuses an
 * unusable kind or a null surface first, then builds the OpenGL renderer and gives it the
 * application before the caller sees it. Recreation logs the loss and takes the same path, so one
 * check of the result serves both.
 */
#include "imaging/render/screen_renderer_factory.h"

#include "base/error/exception.h"
#include "imaging/render/gl_screen_renderer.h"

namespace imaging {

const char* renderer_kind_name(std::int32_t kind) {
  return kind == renderer_kind_opengl ? "opengl" : "undef";
}

screen_renderer_ref_t screen_renderer_factory_t::create(std::int32_t kind,
                                                        platform::i_render_surface_t* surface,
                                                        view_scale_mode_t scale_mode) {
  if (kind != renderer_kind_opengl || surface == nullptr) {
    log_.error("no renderer of kind %i (%s)", kind, renderer_kind_name(kind));
    return {};
  }
  // A base::exception_t from the constructor ends here as a warning and an empty reference; other
  // exception types pass through to the caller.
  try {
    screen_renderer_ref_t made(new gl_screen_renderer_t(surface, scale_mode));
    made->set_application(app_);
    return made;
  } catch (const base::exception_t& error) {
    log_.warning("the %s renderer could not be made: %s", renderer_kind_name(kind), error.what());
    return {};
  }
}

screen_renderer_ref_t screen_renderer_factory_t::recreate(std::int32_t kind,
                                                          platform::i_render_surface_t* surface,
                                                          view_scale_mode_t scale_mode) {
  if (kind != renderer_kind_opengl) log_.error("renderer of kind %i lost", kind);
  log_.warning("making a new %s renderer", renderer_kind_name(kind));
  return create(kind, surface, scale_mode);
}

}  // namespace imaging
