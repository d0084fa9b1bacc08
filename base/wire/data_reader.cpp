/*
 * Decodes values from a borrowed byte range and checks bounds before touching it. Fixed-width
 * reads, raw bytes and strings get their bytes from take(), while blobs and varints do their own
 * check and move the position only on success. Signed, float and length-prefixed reads go through
 * the virtual unsigned reads, so they follow the byte order of the derived class. Shortages end in
 * overrun(), which sets the flag that turns later take() calls off.
 */
#include "base/wire/data_reader.h"

#include <cstring>

#include "base/error/exception.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"
#include "base/wire/byte_order.h"
#include "base/wire/var32.h"

namespace base::prot {

namespace {
// Stands in for a null range, so that reads of 0 bytes still succeed.
const uint8_t no_bytes = 0;
}  // namespace

// A null pointer also forces the size to 0, whatever the caller passed, so a read of one byte or
// more overruns.
data_reader_t::data_reader_t(const void* data, uint32_t size)
    : data_(data ? static_cast<const uint8_t*>(data) : &no_bytes), size_(data ? size : 0) {}

data_reader_t::data_reader_t(const auto_blob_t& blob) : data_reader_t(blob.data(), blob.size()) {}

data_reader_t::data_reader_t(const byte_buffer_t& buffer)
    : data_reader_t(buffer.peek(0), buffer.size()) {}

data_reader_t::~data_reader_t() = default;

bool data_reader_t::failed() const { return failed_; }

void data_reader_t::overrun() {
  // Set before the throw, so the reader is still failed after a caller catches the exception.
  failed_ = true;
  if (throw_on_error_) throw data_stream_exception_t();
}

void data_reader_t::set_throw_on_error(bool throw_on_error) { throw_on_error_ = throw_on_error; }

const uint8_t* data_reader_t::take(uint32_t n) {
  if (failed_) return nullptr;
  // Subtracting cannot wrap, because the position never exceeds the size. With position 4 and size
  // 6, an n of 0xFFFFFFFF is compared with 2 and refused; position_ + n would wrap to 3 and pass.
  if (n > size_ - position_) {
    overrun();
    return nullptr;
  }
  const uint8_t* at = data_ + position_;
  position_ += n;
  return at;
}

void data_reader_t::read_bool(bool& out) {
  out = false;
  if (const uint8_t* at = take(1)) out = *at != 0;
}

void data_reader_t::read_i8(int8_t& out) {
  if (const uint8_t* at = take(1)) out = static_cast<int8_t>(*at);
}

// The signed reads take the bits of the unsigned read of their width.
void data_reader_t::read_i16(int16_t& out) {
  uint16_t bits = 0;
  read_u16(bits);
  // A failed read leaves bits at 0, and copying that would overwrite the caller's value.
  if (!failed()) out = static_cast<int16_t>(bits);
}

void data_reader_t::read_i32(int32_t& out) {
  uint32_t bits = 0;
  read_u32(bits);
  if (!failed()) out = static_cast<int32_t>(bits);
}

void data_reader_t::read_i64(int64_t& out) {
  uint64_t bits = 0;
  read_u64(bits);
  if (!failed()) out = static_cast<int64_t>(bits);
}

void data_reader_t::read_u8(uint8_t& out) {
  if (const uint8_t* at = take(1)) out = *at;
}

void data_reader_t::read_float(float& out) {
  uint32_t bits = 0;
  read_u32(bits);
  // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, not
  // 1065353216.0f.
  if (!failed()) std::memcpy(&out, &bits, sizeof out);
}

void data_reader_t::read_buffer(byte_buffer_t& out) {
  uint32_t length = 0;
  read_u32(length);
  if (failed()) return;
  // The length comes from outside: nothing is allocated beyond the input.
  if (const uint8_t* at = take(length)) {
    // Cleared only once the body is known to be there, so a short body leaves the old content in
    // place.
    out.clear();
    out.append(at, length);
  }
}

void data_reader_t::read_blob(auto_blob_t& out) {
  uint32_t length = 0;
  read_u32(length);
  if (failed()) return;
  // Checked before the blob is built, so a huge length cannot cause an allocation. On failure the
  // position stays just behind the 4-byte length, which has already been read.
  if (length > remaining()) {
    overrun();
    return;
  }
  auto_blob_t fresh(current(), length);
  position_ += length;
  out = fresh;
}

void data_reader_t::read_raw(void* out, uint32_t n) {
  if (const uint8_t* at = take(n)) {
    // memcpy must not be given a null pointer even for 0 bytes, and a caller reading nothing may
    // pass one.
    if (n) std::memcpy(out, at, n);
  }
}

void data_reader_t::read_string(string_t& out) {
  uint32_t length = 0;
  read_u32(length);
  if (failed()) return;
  read_string_n(out, length);
}

void data_reader_t::read_string_n(string_t& out, uint32_t n) {
  if (const uint8_t* at = take(n)) out.assign(string_t::utf8, at, n);
}

// Gathers 7 bits per byte, lowest group first, until a byte without the top bit. 0xAC 0x02 gives
// 0x2C + (2 << 7) = 300. The position moves only when the last byte is found, and the 64-bit sum
// in the loop condition keeps the bounds check from wrapping near the top of the 32-bit range.
template <class T, uint32_t max_bytes>
void data_reader_t::read_varint(T& out) {
  T value = 0;
  for (uint32_t i = 0; i < max_bytes && uint64_t{position_} + i + 1 <= size_; ++i) {
    const uint8_t byte = data_[position_ + i];
    value |= static_cast<T>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) {
      position_ += i + 1;
      out = value;
      return;
    }
  }
  // Out of bytes, or longer than the type allows.
  overrun();
}

void data_reader_t::read_varint32(uint32_t& out) {
  uint32_t value = 0, size = 0;
  if (position_ > size_ || base::decode_var32(data_ + position_, size_ - position_, value, size) !=
                               base::var32_status_t::ok) {
    overrun();  // out of bytes, or more than 32 bits
    return;
  }
  position_ += size;
  out = value;
}

// A failed read leaves `bits` as it was, so `out` keeps its value.
void data_reader_t::read_varint_i32(int32_t& out) {
  uint32_t bits = static_cast<uint32_t>(out);
  read_varint32(bits);
  out = static_cast<int32_t>(bits);
}

// Ten groups of 7 bits are needed to cover 64 bits; nine reach only 63.
void data_reader_t::read_varint64(uint64_t& out) { read_varint<uint64_t, 10>(out); }

void data_reader_t::read_varint_i64(int64_t& out) {
  uint64_t bits = static_cast<uint64_t>(out);
  read_varint64(bits);
  out = static_cast<int64_t>(bits);
}

const uint8_t* data_reader_t::current() const { return data_ + position_; }

uint32_t data_reader_t::remaining() const { return size_ - position_; }

uint32_t data_reader_t::position() const { return position_; }

// Moving back into the range does not clear the failed flag, so fixed-width reads stay off
// afterwards.
bool data_reader_t::seek(uint32_t p) {
  if (p > size_) {
    overrun();
    return false;
  }
  position_ = p;
  return true;
}

bool data_reader_t::skip(int32_t delta) {
  // Widened to 64 bits, so adding INT32_MAX or INT32_MIN to the position cannot overflow.
  const int64_t target = int64_t{position_} + delta;
  if (target < 1) return seek(0);
  if (target > int64_t{size_}) {
    overrun();
    return false;
  }
  return seek(static_cast<uint32_t>(target));
}

// The bytes 0x12 0x34 give 0x3412 here and 0x1234 in the big-endian class.
void data_reader_le_t::read_u16(uint16_t& out) {
  if (const uint8_t* at = take(2)) out = load_le<uint16_t>(at);
}

void data_reader_le_t::read_u32(uint32_t& out) {
  if (const uint8_t* at = take(4)) out = load_le<uint32_t>(at);
}

void data_reader_le_t::read_u64(uint64_t& out) {
  if (const uint8_t* at = take(8)) out = load_le<uint64_t>(at);
}

void data_reader_be_t::read_u16(uint16_t& out) {
  if (const uint8_t* at = take(2)) out = load_be<uint16_t>(at);
}

void data_reader_be_t::read_u32(uint32_t& out) {
  if (const uint8_t* at = take(4)) out = load_be<uint32_t>(at);
}

void data_reader_be_t::read_u64(uint64_t& out) {
  if (const uint8_t* at = take(8)) out = load_be<uint64_t>(at);
}

}  // namespace base::prot
