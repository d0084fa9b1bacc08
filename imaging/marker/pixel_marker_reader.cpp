/*
 * Searches a pixel buffer for small painted patches and turns their colours back into text.
 * first() copies the image description into the scan and starts it; scan() walks the columns of
 * one row in eight, try_anchor() tests a pixel pair and reads the header, and decode() gathers the
 * payload and accepts it when its CRC comes out as zero. A hit stops the walk with the position
 * already moved on, so next() resumes just past it. The pixels themselves are not copied and must
 * stay valid between these calls.
 */
#include "imaging/marker/pixel_marker_reader.h"

#include <cstdlib>

#include "imaging/image/pixel_format.h"

namespace imaging {

namespace {

constexpr std::int32_t band = 8;

// Base colour of payload kinds 1 and 2.
std::int32_t base_kind1(std::int32_t v) { return v > 208 ? 161 : v < 48 ? 0 : v - 47; }
std::int32_t base_kind2(std::int32_t v) { return v >= 248 ? 239 : v <= 8 ? 0 : v - 8; }

}  // namespace

// With no reflection and no final XOR, running this over a text followed by its CRC, high byte
// first, leaves 0. decode() relies on that.
std::uint16_t crc16_aug_ccitt(const std::uint8_t* bytes, std::size_t n) {
  std::uint16_t crc = 0x1D0F;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

void pixel_marker_reader_t::reset() {
  image_ = nullptr;
  scan_.clear();
}

// The result refers to the reader's own scan, so another first() or a reset() wipes what the
// caller holds. With no image set the scan is empty.
marker_scan_t& pixel_marker_reader_t::first() {
  scan_.clear();
  if (image_ != nullptr) {
    scan_.begin(*image_);
    scan_.scan();
  }
  return scan_;
}

// A fresh scan has bytes_per_pixel_ 0, which makes scan() return at once; begin() counts on this
// when it leaves early for a format.
void marker_scan_t::clear() { *this = marker_scan_t(); }

void marker_scan_t::begin(const marker_image_t& image) {
  image_ = image;
  const std::int32_t format = image.format;
  if (format == format_bgrx || format == format_bgr) {
    channel_[0] = 2, channel_[1] = 1, channel_[2] = 0;
  } else if (format == format_rgbx) {
    channel_[0] = 0, channel_[1] = 1, channel_[2] = 2;
  } else {
    return;  // formats 4 and 5 carry no markers
  }
  bytes_per_pixel_ = bytes_per_pixel(format);
  const std::int64_t line = std::llabs(image.stride);
  // A buffer whose rows do not hold the width (or share one row) is not read.
  if (image.data == nullptr || image.width < 3 || image.height < 1 ||
      line < std::int64_t{image.width} * bytes_per_pixel_) {
    bytes_per_pixel_ = 0;
    return;
  }
  size_ = line * image.height;
  // Offsets count from the lowest address, so a bottom-up picture starts at its last stored row:
  // 40 rows of 400 bytes begin at 15600.
  row_start_ = image.stride > 0 ? 0 : line * (image.height - 1);
  column_ = 0;
  columns_left_ = image.width;
  rows_left_ = image.height;
}

bool marker_scan_t::read(std::int64_t offset, std::int32_t channel, std::int32_t& out) const {
  const std::int64_t at = offset + channel_[channel];
  // The whole pixel has to fit, not just the wanted byte. Offsets derived from pixel colours can
  // land outside the buffer, so the header and payload reads depend on this test.
  if (offset < 0 || at >= size_ || offset + bytes_per_pixel_ > size_) return false;
  out = image_.data[at];
  return true;
}

void marker_scan_t::next() {
  text_.present = false;
  text_.text.clear();
  scan();
}

void marker_scan_t::scan() {
  if (bytes_per_pixel_ == 0) return;
  while (rows_left_ > 0) {
    while (columns_left_ > 0) {
      const std::int32_t x = column_;
      const std::int64_t offset = row_start_ + std::int64_t{x} * bytes_per_pixel_;
      // Step on before the test, since a hit returns from here and next() must not find the same
      // anchor again.
      ++column_;
      --columns_left_;
      if (x + 1 < image_.width && try_anchor(offset, x)) return;
    }
    if (rows_left_ <= band) {
      rows_left_ = 0;
      return;
    }
    rows_left_ -= band;
    row_start_ += std::int64_t{band} * image_.stride;
    column_ = 0;
    columns_left_ = image_.width;
  }
}

bool marker_scan_t::try_anchor(std::int64_t offset, std::int32_t x) {
  const std::int64_t right = offset + bytes_per_pixel_;
  std::int32_t pr, pg, pb, qr, qg, qb;
  if (!read(offset, 1, pg) || !read(right, 1, qg) || pg != qg) return false;
  if (!read(offset, 2, pb) || !read(right, 2, qb) || pb != qb) return false;
  if (!read(offset, 0, pr) || !read(right, 0, qr) || pr - 15 != qr) return false;
  if (x + 2 >= image_.width) return false;
  std::int32_t third_red;
  if (!read(offset + 2 * bytes_per_pixel_, 0, third_red)) return false;
  const std::int64_t stride = image_.stride;
  // The first pixel's red grows by 1 a row while the third one's stays constant, so their
  // difference is the climb to the top: reds 103 and 100 mean three rows up.
  const std::int64_t top_left = offset - stride * (pr - third_red);
  const std::int64_t line = std::llabs(stride);
  const std::int64_t low = band * line;
  const std::int64_t high = line * image_.height;
  const std::int64_t seventh = top_left + 6 * stride;
  // These limits are memory offsets: they shut out the first eight rows of a top-down buffer and
  // the last eight of a bottom-up one.
  if (offset < low || offset >= high || seventh < low || seventh >= high) return false;
  // Header: pixel M and column x + 2 of the marker's first six rows.
  std::int32_t mg, mb;
  if (!read(top_left, 1, mg) || !read(top_left, 2, mb)) return false;
  std::int32_t g[6], b[6];
  std::int32_t kind = 0, gap = 0;
  for (int r = 0; r < 6; ++r) {
    std::int32_t cg, cb;
    const std::int64_t at = top_left + 2 * bytes_per_pixel_ + r * stride;
    if (!read(at, 1, cg) || !read(at, 2, cb)) return false;
    if (r == 0) kind = mg - cg, gap = mb - cb;
    g[r] = (mg - cg) & 0xFF;
    b[r] = (mb - cb) & 0xFF;
  }
  // For 32 payload bytes, four pixels a row and gap 0, width_field is 7 (from g[2]), check is 7
  // (from g[4]) and size is 16 * 2 + 0. A check of 0 is refused because a header without any
  // differences would satisfy the sum.
  const std::int32_t width_field = 256 * g[1] + 16 * b[1] + g[2];
  const std::int32_t check = 4096 * b[2] + 256 * g[3] + 16 * b[3] + g[4];
  const std::int32_t size = 256 * b[4] + 16 * g[5] + b[5];
  if (check == 0 || kind + gap + width_field != check) return false;
  return decode(top_left, offset, x, kind, gap, width_field, size);
}

bool marker_scan_t::decode(std::int64_t top_left, std::int64_t anchor, std::int32_t x,
                           std::int32_t kind, std::int32_t gap, std::int32_t width_field,
                           std::int32_t size) {
  (void)x;
  // Refusing a negative gap here keeps the divisor gap + 1 at 1 or more.
  if (size == 0 || gap < 0 || size > marker_payload_limit) return false;
  if (size < (kind == 0 ? 2 : 4)) return false;
  const auto per_row = static_cast<std::uint16_t>((width_field - gap - 3) / (gap + 1));
  if (width_field - gap - 3 < 0 || per_row < 1) return false;
  std::vector<std::uint8_t> p(static_cast<std::size_t>(size));
  for (std::int32_t i = 0; i < size; ++i) {
    const std::int32_t n = i / 3;
    // Payload pixels follow the three header columns, gap + 1 apart: width_field 12 with gap 1
    // gives four a row, in columns 4, 6, 8 and 10.
    const std::int64_t column = gap + 3 + std::int64_t{n % per_row} * (gap + 1);
    const std::int64_t row = (std::int64_t{n / per_row} * (gap + 1)) % 256;
    std::int32_t v;
    if (!read(top_left + row * image_.stride + column * bytes_per_pixel_, i % 3, v)) return false;
    p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  std::int32_t c[3] = {0, 0, 0};
  if (kind == 1 || kind == 2) {
    for (int k = 0; k < 3; ++k) {
      // try_anchor() has already read this pixel, so its bytes lie within the buffer. They are
      // taken in memory order, while payload bytes run red, green, blue.
      const std::int32_t v = image_.data[top_left + k];
      c[k] = kind == 1 ? base_kind1(v) : base_kind2(v);
    }
  }
  // In blue-first formats this pairs a payload byte with the base of its own channel; in format 2
  // red and blue change places, and a writer has to match that.
  auto less_base = [&](std::int32_t j) { return p[static_cast<std::size_t>(j)] - c[2 - j % 3]; };
  std::vector<std::uint8_t> d;
  if (kind == 0) {
    d = p;
    for (std::int32_t i = 0; i < size - 2; ++i) d[i] = static_cast<std::uint8_t>(p[i] + 32);
  } else if (kind == 1) {
    d.resize(static_cast<std::size_t>(size - 2));
    for (std::int32_t i = 0; i < size - 4; ++i) d[i] = static_cast<std::uint8_t>(less_base(i) + 32);
    // A CRC byte may be too large for one payload byte above the base, so it is split in base 94:
    // 200 is stored as 2 and 12.
    d[size - 4] = static_cast<std::uint8_t>(less_base(size - 4) * 94 + less_base(size - 3));
    d[size - 3] = static_cast<std::uint8_t>(less_base(size - 2) * 94 + less_base(size - 1));
  } else if (kind == 2) {
    const std::int32_t n = size / 2;
    d.resize(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
      // 'H' is 72 - 32 = 40, stored as the nibbles 2 and 8. The last two bytes are the CRC and get
      // no 32 added.
      d[j] = static_cast<std::uint8_t>(16 * less_base(2 * j) + less_base(2 * j + 1) +
                                       (j < n - 2 ? 32 : 0));
    }
  }
  // An unknown kind has left d empty and is refused here.
  if (d.size() < 2 || crc16_aug_ccitt(d.data(), d.size()) != 0) return false;
  text_.text.assign(d.begin(), d.end() - 2);
  // Stop at the first NUL as a C string would.
  text_.text.resize(text_.text.find('\0') == std::string::npos ? text_.text.size()
                                                               : text_.text.find('\0'));
  text_.present = true;
  ++text_.index;
  text_.anchor = anchor;
  return true;
}

}  // namespace imaging
