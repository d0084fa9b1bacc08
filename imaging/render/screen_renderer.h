#pragma once
// The renderer behind the remote screen view. It knows the remote monitors
// as viewports (a pixel size and a scale pair each), lays the current
// viewport's picture out in the drawing area by one of five scale modes
// (scrolling where it is shown unscaled and larger than the area), maps
// points of the area back to remote pixels and picks the cursor the view
// shows. Pixels, textures and drawing belong to the implementation.

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/geometry.h"
#include "base/sync/mutex.h"
#include "imaging/image/image.h"
#include "imaging/render/cursor_picture.h"
#include "imaging/render/renderer_app.h"
#include "platform/render/render_surface.h"

namespace imaging {

// 0 unscaled, 1 fit, 2 shrink to fit, 3 stretch, 4 keep the last layout.
using view_scale_mode_t = std::int32_t;
inline constexpr view_scale_mode_t scale_unscaled = 0;
inline constexpr view_scale_mode_t scale_fit = 1;
inline constexpr view_scale_mode_t scale_shrink = 2;
inline constexpr view_scale_mode_t scale_stretch = 3;
inline constexpr view_scale_mode_t scale_keep = 4;

// 1 "opengl"; 0 "undef" has no implementation.
inline constexpr std::int32_t renderer_kind_opengl = 1;

// While all three are set the view shows the remote cursor picture.
inline constexpr std::uint32_t cursor_bit_remote = 0x2;
inline constexpr std::uint32_t cursor_bit_view = 0x4;
inline constexpr std::uint32_t cursor_bit_session = 0x8;

struct viewport_scale_t {
  float x = 1;
  float y = 1;
};

class screen_renderer_t : public base::acquirable_t {
 public:
  screen_renderer_t(platform::i_render_surface_t* surface, std::int32_t kind,
                    view_scale_mode_t scale_mode);
  ~screen_renderer_t() override;

  std::int32_t kind() const { return kind_; }
  // Before use; not owned. Without one the cursor choice runs on the
  // caller's thread and the local display counts as 96 dpi.
  void set_application(i_renderer_app_t* app) { app_ = app; }

  virtual void redraw() {}
  std::uint32_t viewport_count() const { return viewport_count_; }
  // -1 or an index below the count, else exception_t.
  void select_viewport(std::int32_t index);
  std::int32_t current_viewport() const { return current_; }
  virtual bool is_live() const { return false; }
  virtual void set_live(bool) {}

  void set_scale_mode(view_scale_mode_t mode);
  view_scale_mode_t scale_mode() const { return scale_mode_; }
  // Fractions 0..1 of the scrollable range; true when the offset moved.
  bool set_scroll_position(float fx, float fy);
  virtual void reset_surface() {}
  // The surface changed size (and a view's context with it): textures made
  // again, the layout for the new size, and the picture drawn at once.
  void surface_changed() {
    reset_surface();
    layout();
    redraw();
  }

  // Once; a second call is refused with an error log (the arrays stay).
  virtual bool set_viewport_count(std::uint32_t count);
  virtual bool set_viewport_size(std::uint32_t index, base::extent_t size);
  void set_viewport_scale(std::uint32_t index, float x, float y);
  base::extent_t viewport_size(std::uint32_t index) const;
  viewport_scale_t viewport_scale(std::uint32_t index) const;
  base::point_t scroll_state(bool* x, bool* y) const;
  // How far the current viewport can scroll in the area, per axis (pixels);
  // 0 where it fits or is scaled.
  base::point_t scroll_range() const;
  virtual void layout();

  virtual void set_cursor_image(const cursor_picture_ref_t& picture);
  void set_cursor_condition(std::uint32_t bits, bool on);
  std::uint32_t cursor_bits() const;
  // The picture the view's pointer shows now; empty before any choice.
  cursor_picture_ref_t system_cursor() const;
  // The factor the view's pointer picture is drawn at: the local display's
  // scale over the current viewport's (both as the mean of their axes); 1
  // where either is not a positive number, kept within 1/8 to 8.
  float cursor_scale_factor() const;
  static constexpr float max_cursor_factor = 8;
  // The largest side of a scaled pointer picture.
  static constexpr std::int32_t max_cursor_side = 256;

  virtual std::uint32_t first_viewport_with_target() const = 0;
  virtual void mark_block_dirty(std::uint32_t index, std::uint32_t bx, std::uint32_t by) = 0;
  virtual void commit_frame(std::uint32_t index) = 0;
  virtual int draw_viewport(std::uint32_t index) = 0;
  virtual void set_drawing_suppressed(bool on) = 0;
  virtual void set_pointer_position(base::point_t) {}
  virtual bool needs_recreate() const { return false; }
  // After the view's pointer took `picture`, on the main thread.
  virtual void on_system_cursor_set(const cursor_picture_ref_t&) {}
  // A copy sharing the pixels of the write image (which = 1) or the other.
  virtual image_t lock_viewport_image(std::int32_t which, std::uint32_t index) = 0;
  virtual void unlock_viewport_image(std::int32_t, std::uint32_t) {}
  // A copy with pixels of its own of the shown image (which = 0) or the
  // write image, safe against a frame committed meanwhile (screenshots,
  // thumbnails, frame dumps read it off the decoding threads).
  virtual image_t copy_viewport_image(std::int32_t which, std::uint32_t index);

  base::rect_t destination_rect(bool* scaled = nullptr) const;
  // A point of the drawing area (origin top left) to a pixel of the current
  // viewport, clamped into it; true when it lay inside the picture.
  bool map_view_point(base::point_t& point);

 protected:
  // exception_t "Bad view port index (%i, %i)." past the count.
  void check_viewport_index(std::uint32_t index) const;
  // The current viewport's size; 0 x 0 when none is current.
  base::extent_t current_size() const;
  const cursor_picture_ref_t& remote_cursor() const { return remote_cursor_; }
  void apply_system_cursor();

  base::logger_t log_;
  platform::i_render_surface_t* surface_;
  i_renderer_app_t* app_ = nullptr;
  mutable base::mutex_t layout_lock_;

 private:
  std::int32_t kind_;
  std::uint32_t viewport_count_ = 0;
  std::int32_t current_ = 0;
  std::vector<base::extent_t> sizes_;
  std::vector<viewport_scale_t> scales_;
  mutable base::mutex_t cursor_lock_;
  cursor_picture_ref_t remote_cursor_;
  cursor_picture_ref_t local_cursor_;
  cursor_picture_ref_t shown_cursor_;
  view_scale_mode_t scale_mode_;
  std::uint32_t cursor_bits_ = cursor_bit_remote | cursor_bit_view | cursor_bit_session;
  float scroll_fraction_x_ = 0;
  float scroll_fraction_y_ = 0;
  // Where the picture sits in the view, as the last layout left it.
  struct place_t {
    base::rect_t destination;
    base::point_t offset;
    bool scrolls_x = false;
    bool scrolls_y = false;
    bool scaled = false;
  };
  place_t place() const;
  place_t laid_out(place_t p, const base::rect_t& bounds, const base::extent_t& size) const;
  mutable std::mutex place_lock_;
  place_t place_;
};

using screen_renderer_ref_t = base::auto_acquire_t<screen_renderer_t>;

}  // namespace imaging
