#pragma once
// Call streams: values of interface calls to bytes and back, in the native
// order (host order: in-process and inter-process calls) or the network
// order (big-endian). Nothing in the bytes says which order was used.

#include <cstdint>
#include <utility>

#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "rpc/core/guid.h"
#include "rpc/core/rpc_address.h"
#include "rpc/core/unknown.h"
#include "rpc/streams/buffers.h"

namespace quiver_impl {
class i_rpc_apartment_t;
class i_rpc_runtime_t;
}  // namespace quiver_impl

namespace quiver {

class marshal_context_t;
class i_object_factory_t;
using guid_array_t = std::vector<guid_t>;

class i_stream_writer_t {
 public:
  virtual ~i_stream_writer_t() = default;

  virtual std::uint32_t get_position() = 0;
  // Room for n bytes, filled later by patch_u32.
  virtual void reserve(std::uint32_t n) = 0;
  virtual void patch_u32(std::uint32_t value, std::uint32_t at) = 0;
  virtual void write_bool(bool v) = 0;
  virtual void write_u8(std::uint8_t v) = 0;
  virtual void write_u16(std::uint16_t v) = 0;
  virtual void write_u32(std::uint32_t v) = 0;
  virtual void write_u64(std::uint64_t v) = 0;
  void write_i8(std::int8_t v) { write_u8(static_cast<std::uint8_t>(v)); }
  void write_i16(std::int16_t v) { write_u16(static_cast<std::uint16_t>(v)); }
  void write_i32(std::int32_t v) { write_u32(static_cast<std::uint32_t>(v)); }
  void write_i64(std::int64_t v) { write_u64(static_cast<std::uint64_t>(v)); }
  void write_guid(const guid_t& id);
  void write_string(const base::string_t& text);
  void write_blob(const base::auto_blob_t& bytes);
  void write_i32_pair(const std::pair<std::int32_t, std::int32_t>& pair);
  void write_guid_array(const guid_array_t& ids);
  virtual void write_bytes(const base::auto_blob_t& bytes) = 0;
  void write_object(const unknown_ref_t& object) { write_interface(object, base_interface_id); }
  // A null, a self-writing object, or a reference to the object's apartment.
  void write_interface(const unknown_ref_t& object, const guid_t& iid);

  // What write_interface needs of the message; empty for plain messages.
  quiver_impl::i_rpc_apartment_t* apartment = nullptr;
  rpc_address_t receiver;
  marshal_context_t* context = nullptr;
};

class i_stream_reader_t {
 public:
  virtual ~i_stream_reader_t() = default;

  virtual std::uint32_t get_position() = 0;
  virtual void skip(std::uint32_t n) = 0;
  virtual void set_position(std::uint32_t p) = 0;
  virtual std::uint32_t remaining() = 0;
  bool read_bool();
  virtual std::uint8_t read_u8() = 0;
  virtual std::uint16_t read_u16() = 0;
  virtual std::uint32_t read_u32() = 0;
  virtual std::uint64_t read_u64() = 0;
  std::int8_t read_i8() { return static_cast<std::int8_t>(read_u8()); }
  std::int16_t read_i16() { return static_cast<std::int16_t>(read_u16()); }
  std::int32_t read_i32() { return static_cast<std::int32_t>(read_u32()); }
  std::int64_t read_i64() { return static_cast<std::int64_t>(read_u64()); }
  void read_bool(bool& v) { v = read_bool(); }
  void read_u8(std::uint8_t& v) { v = read_u8(); }
  void read_u16(std::uint16_t& v) { v = read_u16(); }
  void read_u32(std::uint32_t& v) { v = read_u32(); }
  void read_u64(std::uint64_t& v) { v = read_u64(); }
  void read_i32(std::int32_t& v) { v = read_i32(); }
  void read_i64(std::int64_t& v) { v = read_i64(); }
  void read_guid(guid_t& id);
  void read_string(base::string_t& text);
  void read_blob(base::auto_blob_t& bytes);
  void read_i32_pair(std::pair<std::int32_t, std::int32_t>& pair);
  void read_guid_array(guid_array_t& ids);
  virtual void read_bytes(base::auto_blob_t& bytes, std::uint32_t n) = 0;
  // A null, a rebuilt self-writing object, or this side's proxy; a reference
  // that no apartment serves gives an empty holder.
  void read_interface(unknown_ref_t& object);

  // Where read_interface finds classes and apartments; empty for plain messages.
  i_object_factory_t* class_source = nullptr;
  quiver_impl::i_rpc_runtime_t* locator = nullptr;

 protected:
  virtual const std::uint8_t* take(std::uint32_t n) = 0;
};

template <bool big_endian>
class basic_stream_writer_t final : public i_stream_writer_t {
 public:
  explicit basic_stream_writer_t(base::auto_blob_t& target, std::uint32_t start = 0)
      : buffer_(target, start) {}

  std::uint32_t get_position() override { return buffer_.get_position(); }
  void reserve(std::uint32_t n) override {
    buffer_.writable(n);
    buffer_.advance(n);
  }
  void patch_u32(std::uint32_t value, std::uint32_t at) override {
    const std::uint32_t here = buffer_.get_position();
    buffer_.set_position(at);
    write_u32(value);
    buffer_.set_position(here);
  }
  void write_bool(bool v) override { write_u8(v ? 1 : 0); }
  void write_u8(std::uint8_t v) override { put(v); }
  void write_u16(std::uint16_t v) override { put(v); }
  void write_u32(std::uint32_t v) override { put(v); }
  void write_u64(std::uint64_t v) override { put(v); }
  void write_bytes(const base::auto_blob_t& bytes) override;

 private:
  template <class T>
  void put(T v) {
    std::uint8_t* at = buffer_.writable(sizeof(T));
    for (unsigned i = 0; i < sizeof(T); ++i) {
      at[big_endian ? sizeof(T) - 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    buffer_.advance(sizeof(T));
  }
  blob_buffer_t buffer_;
};

template <bool big_endian>
class basic_stream_reader_t final : public i_stream_reader_t {
 public:
  explicit basic_stream_reader_t(const base::auto_blob_t& view) : buffer_(view) {}

  std::uint32_t get_position() override { return buffer_.get_position(); }
  void skip(std::uint32_t n) override { buffer_.advance(n); }
  void set_position(std::uint32_t p) override { buffer_.set_position(p); }
  std::uint32_t remaining() override { return buffer_.remaining(); }
  std::uint8_t read_u8() override { return get<std::uint8_t>(); }
  std::uint16_t read_u16() override { return get<std::uint16_t>(); }
  std::uint32_t read_u32() override { return get<std::uint32_t>(); }
  std::uint64_t read_u64() override { return get<std::uint64_t>(); }
  void read_bytes(base::auto_blob_t& bytes, std::uint32_t n) override;

 protected:
  const std::uint8_t* take(std::uint32_t n) override {
    const std::uint8_t* at = buffer_.readable(n);
    buffer_.advance(n);
    return at;
  }

 private:
  template <class T>
  T get() {
    const std::uint8_t* at = take(sizeof(T));
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
      v = static_cast<T>(v | (T{at[big_endian ? sizeof(T) - 1 - i : i]} << (8 * i)));
    }
    return v;
  }
  read_buffer_t buffer_;
};

using stream_writer_t = basic_stream_writer_t<false>;
using net_stream_writer_t = basic_stream_writer_t<true>;
using stream_reader_t = basic_stream_reader_t<false>;
using net_stream_reader_t = basic_stream_reader_t<true>;

}  // namespace quiver
