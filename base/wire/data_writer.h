#pragma once
// Appends records to a byte buffer that the writer does not own. Writing
// cannot fail: the buffer grows (only a record beyond the 32-bit range,
// which no buffer can hold, throws out_of_memory_exception_t). The two
// classes differ only in the byte order of multi-byte integers.

#include <cstdint>

namespace base {
class auto_blob_t;
class byte_buffer_t;
class string_t;
}  // namespace base

namespace base::prot {

// The bytes (1 to 5) that write_varint32 uses for a value.
uint32_t varint32_size(uint32_t value);

class data_writer_t {
 public:
  explicit data_writer_t(byte_buffer_t& target);
  virtual ~data_writer_t();

  data_writer_t(const data_writer_t&) = delete;
  data_writer_t& operator=(const data_writer_t&) = delete;

  virtual void write_bool(bool value);
  virtual void write_i8(int8_t value);
  virtual void write_i16(int16_t value);
  virtual void write_i32(int32_t value);
  virtual void write_i64(int64_t value);
  virtual void write_u8(uint8_t value);
  virtual void write_u16(uint16_t value) = 0;
  virtual void write_u32(uint32_t value) = 0;
  virtual void write_u64(uint64_t value) = 0;
  virtual void write_float(float value);
  // u32 of the readable size, then those bytes; the source is not consumed.
  virtual void write_buffer(const byte_buffer_t& source);
  // u32 of the size, then the bytes (a value without a blob is 0 bytes).
  virtual void write_blob(const auto_blob_t& blob);
  virtual void write_raw(const void* bytes, uint32_t n);
  // u32 byte length, then the UTF-8 bytes without NUL.
  virtual void write_string(const string_t& text);
  // A length prefix of `width` (8, 16 or 32) bits, then the bytes. A length
  // that does not fit, or another width, ends the process.
  virtual void write_string_sized(const string_t& text, uint32_t width);
  // The varint writes give the count of bytes written.
  virtual uint32_t write_varint_i32(int32_t value);
  virtual uint32_t write_varint32(uint32_t value);
  virtual uint32_t write_varint64(uint64_t value);
  // The target's readable size.
  virtual uint32_t size() const;
  // Sets the target's readable size, giving the previous one.
  virtual uint32_t resize(uint32_t n);

  uint32_t write_varint_i64(int64_t value) { return write_varint64(static_cast<uint64_t>(value)); }

  // A process identifier: its pid through write_u32, then its second word
  // through write_u64.
  template <class upid_t>
  void write_upid(const upid_t& id) {
    write_u32(id.pid);
    write_u64(id.word);
  }

  byte_buffer_t& target() const { return *target_; }

 protected:
  // n more bytes at the end of the target, already counted as written.
  uint8_t* append(uint32_t n);

 private:
  byte_buffer_t* target_;
};

// Least significant byte first.
class data_writer_le_t final : public data_writer_t {
 public:
  using data_writer_t::data_writer_t;
  void write_u16(uint16_t value) override;
  void write_u32(uint32_t value) override;
  void write_u64(uint64_t value) override;
};

// Most significant byte first (the network order of the peer protocol).
class data_writer_be_t final : public data_writer_t {
 public:
  using data_writer_t::data_writer_t;
  void write_u16(uint16_t value) override;
  void write_u32(uint32_t value) override;
  void write_u64(uint64_t value) override;
};

}  // namespace base::prot
