#include "imaging/cursor/cursor_image.h"

#include <xxhash.h>

#include <cstring>

#include "base/wire/deflate_stream.h"
#include "base/wire/inflate_stream.h"

namespace imaging {

namespace {

void deflate_into(base::byte_buffer_t& out, const void* bytes, std::uint32_t n) {
  base::deflate_stream_t stream(out);
  stream.write(bytes, n);
  stream.flush();
}

// Exactly n bytes from the deflated buffer; false for fewer or corrupt data.
bool inflate_exactly(const base::byte_buffer_t& deflated, void* out, std::uint32_t n) {
  base::byte_buffer_t input = deflated;
  base::inflate_stream_t stream(input);
  try {
    stream.read(out, n);
  } catch (const base::exception_t&) {
    return false;
  }
  return stream.output_left() == 0;
}

base::byte_buffer_t buffer_of(const base::auto_blob_t& blob) {
  base::byte_buffer_t buffer;
  if (blob.size() != 0) buffer.append(blob.data(), blob.size());
  return buffer;
}

base::auto_blob_t blob_of(const base::byte_buffer_t& buffer) {
  return base::auto_blob_t(buffer.size() != 0 ? buffer.peek(buffer.size()) : nullptr,
                           buffer.size());
}

}  // namespace

std::uint32_t cursor_picture_id(const image_t& picture) {
  XXH32_state_t* state = XXH32_createState();
  XXH32_reset(state, 19);
  for (std::int32_t y = 0; y < picture.height(); ++y) {
    XXH32_update(state, picture.pixel(0, y), static_cast<std::size_t>(picture.row_bytes()));
  }
  const std::uint32_t id = XXH32_digest(state);
  XXH32_freeState(state);
  return id;
}

cursor_image_t::cursor_image_t() : logger_("cursor_image") {}

base::auto_acquire_t<cursor_image_t> cursor_image_t::from_platform(
    const platform::cursor_image_t& cursor) {
  base::auto_acquire_t<cursor_image_t> out(new cursor_image_t);
  out->hot_x_ = static_cast<std::int16_t>(cursor.hot_x);
  out->hot_y_ = static_cast<std::int16_t>(cursor.hot_y);
  if (!cursor.visible) {
    out->flags_ = cursor_hidden;
    return out;
  }
  if (cursor.width <= 0 || cursor.height <= 0 || cursor.width > max_cursor_side ||
      cursor.height > max_cursor_side ||
      cursor.pixels.size() < std::size_t(cursor.width) * cursor.height * 4) {
    return {};
  }
  out->width_ = static_cast<std::uint16_t>(cursor.width);
  out->height_ = static_cast<std::uint16_t>(cursor.height);
  image_t picture(cursor.width, cursor.height, format_bgrx);
  for (std::int32_t y = 0; y < cursor.height; ++y) {
    std::memcpy(picture.pixel(0, y), cursor.pixels.data() + std::size_t(y) * cursor.width * 4,
                std::size_t(cursor.width) * 4);
  }
  out->id_ = cursor_picture_id(picture);
  out->picture_ = picture;
  out->flags_ = cursor_has_picture;
  return out;
}

base::auto_acquire_t<cursor_image_t> cursor_image_t::from_record(
    const app::cursor_record_t& record) {
  base::auto_acquire_t<cursor_image_t> out(new cursor_image_t);
  std::lock_guard lock(record.lock);
  out->flags_ = record.flags;
  out->hot_x_ = record.x;
  out->hot_y_ = record.y;
  if (record.flags & cursor_has_picture) {
    if (record.width > max_cursor_side || record.height > max_cursor_side) {
      out->logger_.warning("Cursor picture of %ux%u refused.", record.width, record.height);
      return {};
    }
    out->width_ = record.width;
    out->height_ = record.height;
    out->id_ = record.value;
    if (record.image.is_valid()) out->deflated_picture_ = buffer_of(record.image);
  }
  if ((record.flags & cursor_has_mask) && record.has_second_image) {
    if (record.second_width > max_cursor_side || record.second_height > max_cursor_side) {
      out->logger_.warning("Cursor mask of %ux%u refused.", record.second_width,
                           record.second_height);
      return {};
    }
    out->mask_width_ = record.second_width;
    out->mask_height_ = record.second_height;
    if (record.second_width != 0 && record.second_height != 0) {
      out->deflated_mask_ = buffer_of(record.second_image);
    }
  }
  return out;
}

base::auto_acquire_t<app::cursor_record_t> cursor_image_t::to_record() const {
  base::auto_acquire_t<app::cursor_record_t> record(new app::cursor_record_t);
  std::lock_guard lock(mutex_);
  record->flags = flags_;
  record->x = hot_x_;
  record->y = hot_y_;
  record->width = width_;
  record->height = height_;
  record->value = id_;
  if (deflated_picture_) record->image = blob_of(*deflated_picture_);
  if (deflated_mask_) {
    record->has_second_image = true;
    record->second_width = mask_width_;
    record->second_height = mask_height_;
    record->second_image = blob_of(*deflated_mask_);
  }
  return record;
}

void cursor_image_t::compress_picture() {
  std::lock_guard lock(mutex_);
  if (hidden() || deflated_picture_ || !picture_ || !picture_->has_pixels()) return;
  base::byte_buffer_t out;
  {
    base::deflate_stream_t stream(out);
    for (std::int32_t y = 0; y < picture_->height(); ++y) {
      stream.write(picture_->pixel(0, y), static_cast<std::uint32_t>(picture_->row_bytes()));
    }
    stream.flush();
  }
  deflated_picture_ = std::move(out);
}

void cursor_image_t::compress_mask() {
  std::lock_guard lock(mutex_);
  if (hidden() || mask_.size() == 0) return;
  base::byte_buffer_t out;
  deflate_into(out, mask_.data(), mask_.size());
  deflated_mask_ = std::move(out);
}

bool cursor_image_t::decompress_picture() {
  std::lock_guard lock(mutex_);
  if (hidden() || picture_) return !hidden();
  if (!deflated_picture_ || width_ == 0 || height_ == 0) return false;
  image_t picture(width_, height_, format_bgrx);
  std::vector<std::uint8_t> rows(std::size_t{width_} * height_ * 4);
  if (!inflate_exactly(*deflated_picture_, rows.data(), static_cast<std::uint32_t>(rows.size()))) {
    logger_.error("Cursor %08x: the picture does not inflate to %ux%u pixels.", id_, width_,
                  height_);
    return false;
  }
  for (std::int32_t y = 0; y < height_; ++y) {
    std::memcpy(picture.pixel(0, y), rows.data() + std::size_t(y) * width_ * 4,
                std::size_t{width_} * 4);
  }
  picture_ = picture;
  return true;
}

bool cursor_image_t::decompress_mask() {
  std::lock_guard lock(mutex_);
  if (hidden() || mask_.size() != 0) return !hidden();
  const std::uint32_t n = std::uint32_t{mask_width_} * mask_height_;
  if (!deflated_mask_ || n == 0) return false;
  base::auto_blob_t mask(n);
  if (!inflate_exactly(*deflated_mask_, mask.data(), n)) {
    logger_.error("Cursor %08x: the mask does not inflate to %ux%u bytes.", id_, mask_width_,
                  mask_height_);
    return false;
  }
  mask_ = mask;
  return true;
}

std::optional<image_t> cursor_image_t::picture() const {
  std::lock_guard lock(mutex_);
  return picture_;
}

base::auto_blob_t cursor_image_t::mask() const {
  std::lock_guard lock(mutex_);
  return mask_;
}

bool cursor_image_t::has_deflated_picture() const {
  std::lock_guard lock(mutex_);
  return deflated_picture_.has_value();
}

bool cursor_image_t::has_deflated_mask() const {
  std::lock_guard lock(mutex_);
  return deflated_mask_.has_value();
}

void cursor_image_t::attach_drawer(std::unique_ptr<i_cursor_drawer_t> drawer) {
  std::unique_ptr<i_cursor_drawer_t> old;
  std::lock_guard lock(mutex_);
  old = std::move(drawer_);
  drawer_ = std::move(drawer);
}

i_cursor_drawer_t* cursor_image_t::drawer() const {
  std::lock_guard lock(mutex_);
  return drawer_.get();
}

void cursor_image_t::draw(void* target, void* context,
                          const std::array<std::uint8_t, 16>& placement) {
  i_cursor_drawer_t* drawer = nullptr;
  std::optional<image_t> picture;
  {
    std::lock_guard lock(mutex_);
    drawer = drawer_.get();
    picture = picture_;
  }
  if (drawer == nullptr || !picture) return;
  try {
    drawer->draw(*picture, target, context, placement);
  } catch (const base::exception_t& e) {
    logger_.error("Drawing cursor %08x: %s", id_, e.what());
  }
}

void cursor_image_t::set_shape(std::uint32_t flags, std::int16_t hot_x, std::int16_t hot_y) {
  std::lock_guard lock(mutex_);
  flags_ = (flags_ & (cursor_has_picture | cursor_has_mask)) | flags;
  hot_x_ = hot_x;
  hot_y_ = hot_y;
}

void cursor_image_t::set_mask(std::uint16_t width, std::uint16_t height,
                              const base::auto_blob_t& mask) {
  std::lock_guard lock(mutex_);
  mask_width_ = width;
  mask_height_ = height;
  mask_ = mask;
  flags_ |= cursor_has_mask;
  deflated_mask_.reset();
}

}  // namespace imaging
