#pragma once
// Reads records over a range of bytes that the reader does not own. A read
// that lacks bytes is an overrun: the reader is marked failed (for good),
// the position stays where it was, and with throw_on_error set
// data_stream_exception_t is thrown. Callers usually read a whole record and
// ask failed() once. The two classes differ only in the byte order of
// multi-byte integers.

#include <cstdint>

namespace base {
class auto_blob_t;
class byte_buffer_t;
class string_t;
}  // namespace base

namespace base::prot {

class data_reader_t {
 public:
  data_reader_t(const void* data, uint32_t size);
  // The blob must outlive the reader.
  explicit data_reader_t(const auto_blob_t& blob);
  // The readable bytes at construction; later appends are not seen.
  explicit data_reader_t(const byte_buffer_t& buffer);
  virtual ~data_reader_t();

  data_reader_t(const data_reader_t&) = delete;
  data_reader_t& operator=(const data_reader_t&) = delete;

  virtual bool failed() const;
  // Marks the reader failed; throws data_stream_exception_t when asked to.
  virtual void overrun();
  virtual void set_throw_on_error(bool throw_on_error);

  // Unless said otherwise a read on a failed reader returns at once and
  // leaves its output untouched.

  // Sets `out` to false when the reader has failed or the byte is missing.
  virtual void read_bool(bool& out);
  virtual void read_i8(int8_t& out);
  virtual void read_i16(int16_t& out);
  virtual void read_i32(int32_t& out);
  virtual void read_i64(int64_t& out);
  virtual void read_u8(uint8_t& out);
  virtual void read_u16(uint16_t& out) = 0;
  virtual void read_u32(uint32_t& out) = 0;
  virtual void read_u64(uint64_t& out) = 0;
  virtual void read_float(float& out);
  // u32 length, then the bytes; the target is emptied first.
  virtual void read_buffer(byte_buffer_t& out);
  // u32 length, then the bytes into a new blob of exactly that length.
  virtual void read_blob(auto_blob_t& out);
  virtual void read_raw(void* out, uint32_t n);
  // u32 byte length, then the UTF-8 bytes.
  virtual void read_string(string_t& out);
  // n UTF-8 bytes; a leading byte-order mark and one trailing NUL are not
  // part of the text.
  virtual void read_string_n(string_t& out, uint32_t n);
  // Varints work on after a failure. One that runs past the range, or past
  // 5 (32-bit) or 10 (64-bit) bytes, is an overrun; so is a 32-bit one whose
  // value does not fit (base/wire/var32.h).
  virtual void read_varint32(uint32_t& out);
  virtual void read_varint_i32(int32_t& out);
  virtual void read_varint64(uint64_t& out);
  virtual void read_varint_i64(int64_t& out);

  virtual const uint8_t* current() const;
  virtual uint32_t remaining() const;
  virtual uint32_t position() const;
  // p may equal the size; beyond it is an overrun. Works after a failure.
  virtual bool seek(uint32_t p);

  // Moves by delta; a target below 0 is taken as 0.
  bool skip(int32_t delta);
  uint32_t size() const { return size_; }
  bool throw_on_error() const { return throw_on_error_; }

  // A process identifier: its pid through read_u32, then its second word
  // through read_u64.
  template <class upid_t>
  void read_upid(upid_t& out) {
    read_u32(out.pid);
    read_u64(out.word);
  }

 protected:
  // The n bytes at the position, which then moves past them; null (after
  // an overrun) when they are not there, also null on a failed reader.
  const uint8_t* take(uint32_t n);

 private:
  template <class T, uint32_t max_bytes>
  void read_varint(T& out);

  const uint8_t* data_;
  uint32_t position_ = 0;
  uint32_t size_;
  bool throw_on_error_ = false;
  bool failed_ = false;
};

// Least significant byte first.
class data_reader_le_t final : public data_reader_t {
 public:
  using data_reader_t::data_reader_t;
  void read_u16(uint16_t& out) override;
  void read_u32(uint32_t& out) override;
  void read_u64(uint64_t& out) override;
};

// Most significant byte first (the network order of the peer protocol).
class data_reader_be_t final : public data_reader_t {
 public:
  using data_reader_t::data_reader_t;
  void read_u16(uint16_t& out) override;
  void read_u32(uint32_t& out) override;
  void read_u64(uint64_t& out) override;
};

}  // namespace base::prot
