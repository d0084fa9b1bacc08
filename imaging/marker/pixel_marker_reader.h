#pragma once
// Finds texts hidden in a screen image: a small patch whose colour
// differences, invisible to the eye, carry an anchor, a header and a short
// payload with a CRC. Only every eighth row is tested for an anchor. The
// reader reads nothing but the pixel buffer it is given and keeps no state
// between images beyond the last text found.

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// The pixel buffer handed to the reader: `data` is its lowest-addressed byte
// and it holds |stride| x height bytes; a negative stride means the rows are
// stored bottom-up. `format` is a pixel format code (0 when unknown).
struct marker_image_t {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::int32_t format = 0;
};

struct marker_text_t {
  // Texts decoded since the last reset (0 for the first); -1 before any.
  std::int32_t index = -1;
  std::string text;
  bool present = false;
  // Where the anchor was found (the byte offset of its pixel); -1 before any.
  std::int64_t anchor = -1;
};

// Longer payloads are refused.
inline constexpr std::int32_t marker_payload_limit = 4096;

class marker_scan_t {
 public:
  bool has_text() const { return text_.index != -1 && text_.anchor != -1 && text_.present; }
  // Drops the current text and looks for the next from where the scan stopped.
  void next();
  // The text while has_text(), else null.
  const marker_text_t* text() const { return has_text() ? &text_ : nullptr; }

 private:
  friend class pixel_marker_reader_t;
  void clear();
  void begin(const marker_image_t& image);
  void scan();
  bool try_anchor(std::int64_t offset, std::int32_t x);
  bool decode(std::int64_t top_left, std::int64_t anchor, std::int32_t x, std::int32_t kind,
              std::int32_t gap, std::int32_t width_field, std::int32_t size);
  // A channel byte at an offset, false outside the buffer.
  bool read(std::int64_t offset, std::int32_t channel, std::int32_t& out) const;

  marker_image_t image_;
  std::int32_t bytes_per_pixel_ = 0;
  std::int32_t channel_[3] = {0, 0, 0};  // red, green, blue offsets within a pixel
  std::int64_t row_start_ = 0;           // offset of the current band's row
  std::int32_t column_ = 0;
  std::int32_t columns_left_ = 0;
  std::int32_t rows_left_ = 0;
  std::int64_t size_ = 0;  // bytes of the buffer
  marker_text_t text_;
};

class pixel_marker_reader_t {
 public:
  void reset();
  // The caller keeps the image valid until the next reset.
  void set_image(const marker_image_t* image) { image_ = image; }
  marker_scan_t& first();

 private:
  const marker_image_t* image_ = nullptr;
  marker_scan_t scan_;
};

// CRC-16/AUG-CCITT: polynomial 0x1021, register 0x1D0F, no reflection, no final XOR.
std::uint16_t crc16_aug_ccitt(const std::uint8_t* bytes, std::size_t n);

}  // namespace imaging
