/*
 * Encodes values at the end of a byte buffer that the caller owns. Most writes reserve their space
 * through append() and then fill it, and multi-byte integers go through the virtual unsigned
 * writes, where the derived class sets the byte order. Length-prefixed writes put the length first
 * and the bytes after it. Varints are encoded in a local array, because their size is known only
 * at the end. When append() gets no space, it throws out_of_memory_exception_t.
 */
#include "base/wire/data_writer.h"

#include <cstdlib>
#include <cstring>

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"
#include "base/wire/byte_order.h"

namespace base::prot {

// Counts the bytes that write_varint32 produces without writing them: 0 and 127 take 1, 128 and
// 300 take 2. The two must stay in step.
uint32_t varint32_size(uint32_t value) {
  uint32_t n = 1;
  while (value > 0x7F) {
    value >>= 7;
    ++n;
  }
  return n;
}

// Only the address is kept, so the buffer must outlive the writer.
data_writer_t::data_writer_t(byte_buffer_t& target) : target_(&target) {}

data_writer_t::~data_writer_t() = default;

// The bytes are committed before they hold anything, so the caller must fill all n of them before
// the buffer is used again.
uint8_t* data_writer_t::append(uint32_t n) {
  uint8_t* at = target_->prepare(n);
  if (!at) throw out_of_memory_exception_t();
  target_->commit(n);
  return at;
}

void data_writer_t::write_bool(bool value) { *append(1) = value ? 1 : 0; }

void data_writer_t::write_i8(int8_t value) { write_u8(static_cast<uint8_t>(value)); }

void data_writer_t::write_i16(int16_t value) { write_u16(static_cast<uint16_t>(value)); }

void data_writer_t::write_i32(int32_t value) { write_u32(static_cast<uint32_t>(value)); }

void data_writer_t::write_i64(int64_t value) { write_u64(static_cast<uint64_t>(value)); }

void data_writer_t::write_u8(uint8_t value) { *append(1) = value; }

void data_writer_t::write_float(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  write_u32(bits);
}

void data_writer_t::write_buffer(const byte_buffer_t& source) {
  write_u32(source.size());
  source.append_to(*target_);
}

void data_writer_t::write_blob(const auto_blob_t& blob) {
  write_u32(blob.size());
  write_raw(blob.data(), blob.size());
}

void data_writer_t::write_raw(const void* bytes, uint32_t n) {
  uint8_t* at = append(n);
  if (n) std::memcpy(at, bytes, n);
}

void data_writer_t::write_string(const string_t& text) {
  const uint32_t length = text.length();
  write_u32(length);
  // Room for the text and its NUL; only the text is committed.
  uint8_t* at = length < UINT32_MAX ? target_->prepare(length + 1) : nullptr;
  // A text of UINT32_MAX bytes also ends here, because length + 1 would wrap to 0. The length has
  // already been written by then.
  if (!at) throw out_of_memory_exception_t();
  text.export_to(string_t::utf8, at, length + 1);
  target_->commit(length);
}

namespace {
const char* writer_logger_name() { return "data_writer"; }
}  // namespace

void data_writer_t::write_string_sized(const string_t& text, uint32_t width) {
  const uint32_t length = text.length();
  if (width != 8 && width != 16 && width != 32) {
    logger_t(writer_logger_name).explode("unsupported string length width %u", width);
  }
  // The width test comes first because shifting a 32-bit 1 by 32 is undefined. For width 8 the
  // limit is 256, so 255 bytes is the longest text accepted.
  if (width < 32 && length >= (1u << width)) {
    logger_t(writer_logger_name)
        .explode("string of %u bytes too long for a %u-bit length", length, width);
  }
  if (width == 8) {
    write_u8(static_cast<uint8_t>(length));
  } else if (width == 16) {
    write_u16(static_cast<uint16_t>(length));
  } else {
    write_u32(length);
  }
  write_raw(text.c_str(), length);
}

// A negative value becomes a large unsigned one and takes 5 bytes: -1 is written as 0xFFFFFFFF.
uint32_t data_writer_t::write_varint_i32(int32_t value) {
  return write_varint32(static_cast<uint32_t>(value));
}

namespace {

// Emits 7 bits at a time, lowest first, with the top bit set on each byte but the last: 300
// becomes 0xAC 0x02. T must be unsigned, as a negative value would pass the <= 0x7F test at once
// and be cut to one byte.
template <class T>
uint32_t encode_varint(uint8_t* out, T value) {
  uint32_t n = 0;
  for (;;) {
    const uint8_t group = static_cast<uint8_t>(value & 0x7F);
    if (value <= 0x7F) {
      out[n++] = group;
      return n;
    }
    out[n++] = group | 0x80;
    value >>= 7;
  }
}

}  // namespace

uint32_t data_writer_t::write_varint32(uint32_t value) {
  uint8_t bytes[5];
  const uint32_t n = encode_varint(bytes, value);
  write_raw(bytes, n);
  return n;
}

uint32_t data_writer_t::write_varint64(uint64_t value) {
  // 64 bits in groups of 7 need at most 10 bytes; the 32-bit form above needs 5.
  uint8_t bytes[10];
  const uint32_t n = encode_varint(bytes, value);
  write_raw(bytes, n);
  return n;
}

uint32_t data_writer_t::size() const { return target_->length(); }

uint32_t data_writer_t::resize(uint32_t n) { return target_->resize(n); }

// 0x1234 is stored as 0x34 0x12 here and as 0x12 0x34 by the big-endian class.
void data_writer_le_t::write_u16(uint16_t value) { store_le(append(2), value); }

void data_writer_le_t::write_u32(uint32_t value) { store_le(append(4), value); }

void data_writer_le_t::write_u64(uint64_t value) { store_le(append(8), value); }

void data_writer_be_t::write_u16(uint16_t value) { store_be(append(2), value); }

void data_writer_be_t::write_u32(uint32_t value) { store_be(append(4), value); }

void data_writer_be_t::write_u64(uint64_t value) { store_be(append(8), value); }

}  // namespace base::prot
