#pragma once
// One viewport's pictures for drawing: two full-size images and one texture
// of the view. The decoder writes a frame into the write image and lists
// what it changed; a commit copies those rectangles into the other image,
// so both hold the frame, adds them to what the texture still lacks and
// swaps the roles. An upload sends what the texture lacks from the image
// committed last, however many commits came since the last upload.

#include <cstdint>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/geometry.h"
#include "base/sync/mutex.h"
#include "imaging/image/image.h"
#include "imaging/render/dirty_region_list.h"
#include "platform/render/render_surface.h"

namespace imaging {

class render_target_t : public base::acquirable_t {
 public:
  // Makes the texture in the surface's context and two images of the size;
  // throws exception_t "Could not create back texture." when the view
  // cannot make a texture.
  render_target_t(platform::i_render_surface_t* surface, std::int32_t index, std::int32_t width,
                  std::int32_t height, pixel_format_t format);
  ~render_target_t() override;

  std::int32_t index() const { return index_; }
  base::extent_t size() const { return {width_, height_}; }
  std::uint32_t texture() const { return texture_; }
  std::int32_t write_index() const { return write_index_; }

  // (Re)makes the texture (after the view lost its resources).
  void create_texture();
  // A rectangle of the write image changed.
  void add_dirty_rect(const base::rect_t& rect);
  void commit();
  // A copy (sharing the pixels) of the write image (which = 1) or the other.
  image_t lock_image(std::int32_t which) const;
  // A copy with pixels of its own, taken while no commit writes them.
  image_t copy_image(std::int32_t which) const;

  // In the surface's context: sends the rectangles the texture lacks (all
  // of it with `full`) and forgets them; answers the bytes sent.
  std::uint64_t upload(platform::i_render_api_t& api, bool full);
  // What the next upload would send.
  std::vector<base::rect_t> pending_upload() const;

 private:
  void delete_texture(platform::i_render_api_t& api);

  base::logger_t log_;
  platform::i_render_surface_t* surface_;
  std::int32_t index_;
  std::int32_t width_;
  std::int32_t height_;
  std::uint32_t texture_ = 0;
  mutable base::mutex_t lock_;  // commit against upload
  image_t images_[2];
  dirty_region_list_t written_[2];
  dirty_region_list_t unsent_;
  std::int32_t write_index_ = 0;
};

using render_target_ref_t = base::auto_acquire_t<render_target_t>;

}  // namespace imaging
