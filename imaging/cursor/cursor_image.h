#pragma once
// The shape of the mouse cursor as the peers exchange it: size, hot spot,
// a 32-bit id (XXH32, seed 19, of the picture's rows) and the picture in
// pixel format 1 with an optional one-byte-per-pixel mask, each travelling
// deflated. The wire record is the cursor packet's (`app::cursor_record_t`).
// Compression and decompression happen at most once per record, under its
// mutex. Nothing a peer sends is trusted: sizes are capped and every
// inflated length is checked.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "imaging/image/image.h"
#include "platform/display/cursor.h"
#include "protocol/records/cursor_record.h"

namespace imaging {

// What a renderer attaches to a shape to draw it; `draw` gets the picture
// and the renderer's own arguments.
class i_cursor_drawer_t {
 public:
  virtual ~i_cursor_drawer_t() = default;
  virtual void draw(const image_t& picture, void* target, void* context,
                    const std::array<std::uint8_t, 16>& placement) = 0;
};

inline constexpr std::uint32_t cursor_has_picture = 2;
inline constexpr std::uint32_t cursor_hidden = 4;
inline constexpr std::uint32_t cursor_has_mask = 8;
// Larger pictures or masks from a peer are refused.
inline constexpr std::uint16_t max_cursor_side = 256;

class cursor_image_t : public base::acquirable_t {
 public:
  cursor_image_t();

  // The system cursor's picture (B, G, R, A rows); null without one or when
  // it is larger than max_cursor_side.
  static base::auto_acquire_t<cursor_image_t> from_platform(const platform::cursor_image_t& cursor);
  // A received record; null when it names a picture or mask larger than
  // max_cursor_side.
  static base::auto_acquire_t<cursor_image_t> from_record(const app::cursor_record_t& record);
  // The wire record of this shape (deflated parts only where they exist).
  base::auto_acquire_t<app::cursor_record_t> to_record() const;

  void compress_picture();
  void compress_mask();
  // False when the deflated bytes do not give the whole picture (mask).
  bool decompress_picture();
  bool decompress_mask();

  std::uint32_t flags() const { return flags_; }
  bool has_flag(std::uint32_t flag) const { return (flags_ & flag) != 0; }
  bool hidden() const { return has_flag(cursor_hidden); }
  std::uint32_t id() const { return id_; }
  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }
  std::int16_t hot_x() const { return hot_x_; }
  std::int16_t hot_y() const { return hot_y_; }
  // The picture (format 1) once there is one.
  std::optional<image_t> picture() const;
  std::uint16_t mask_width() const { return mask_width_; }
  std::uint16_t mask_height() const { return mask_height_; }
  base::auto_blob_t mask() const;
  bool has_deflated_picture() const;
  bool has_deflated_mask() const;

  // The previous drawer is deleted.
  void attach_drawer(std::unique_ptr<i_cursor_drawer_t> drawer);
  i_cursor_drawer_t* drawer() const;
  // With a drawer and a picture; a base::exception_t from it is logged.
  void draw(void* target, void* context, const std::array<std::uint8_t, 16>& placement);

  // Tests and the sender's own shapes.
  void set_shape(std::uint32_t flags, std::int16_t hot_x, std::int16_t hot_y);
  void set_mask(std::uint16_t width, std::uint16_t height, const base::auto_blob_t& mask);

 private:
  base::logger_t logger_;
  mutable std::mutex mutex_;
  std::uint32_t flags_ = 0;
  std::uint32_t id_ = 0;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::int16_t hot_x_ = 0;
  std::int16_t hot_y_ = 0;
  std::optional<image_t> picture_;
  std::optional<base::byte_buffer_t> deflated_picture_;
  std::uint16_t mask_width_ = 0;
  std::uint16_t mask_height_ = 0;
  base::auto_blob_t mask_;
  std::optional<base::byte_buffer_t> deflated_mask_;
  std::unique_ptr<i_cursor_drawer_t> drawer_;
};

using cursor_ref_t = base::auto_acquire_t<cursor_image_t>;

// XXH32 with seed 19 over width x 4 bytes of each row, top to bottom.
std::uint32_t cursor_picture_id(const image_t& picture);

}  // namespace imaging
