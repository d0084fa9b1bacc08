#pragma once
// The wire notation of the packet tables as code. A packet or record lists
// its fields once, in table order, in one member template that both writes
// and reads:
//
//   template <class io_t>
//   void fields(io_t& io) {
//     io.revision(*this).u32(request_id).str8(name).code(result);
//     if (!result_is_success(result)) return;  // code-gated reply fields
//     io.list16(addresses);
//     if (io.more()) io.u64(stamp);            // trailing group old peers omit
//   }
//
// wire_out_t writes with a data writer; wire_in_t reads with a data reader.
// Reading never throws on short or bad data (but for the checked revision,
// which throws base::prot::invalid_revision_t as the registry expects): it
// leaves the reader failed and every later read does nothing, so the
// registry drops the packet. A count or length from the input is checked
// against the bytes that remain before anything is allocated, and a list is
// never reserved by its count.
//
// Notation -> call: u8..u64, i8..i64 -> u8()..i64() (any integer or enum of
// that width); bool -> boolean(); f32 -> f32(); str/str8/str16 -> str(),
// str8(), str16(); buf -> buf(); raw(n) -> raw(); var32/var64 -> var32(),
// var64(); upid -> upid(); ip -> ip(); code -> code(); list<T> with an N-bit
// count -> list8(), list16(), list32(), list_var32() (elements: integers by
// width, texts as str, records by rec(), else a lambda) (or countN() + items()
// when the count stands apart); rec name -> rec().

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace base::prot {

class wire_in_t;
class wire_out_t;

namespace wire_detail {

// An integer or enumeration of exactly `width` bytes.
template <class T, std::size_t width>
concept int_of = (std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) == width &&
                 !std::is_same_v<std::remove_cv_t<T>, bool>;

template <class T>
concept has_fields = requires(T& value, wire_out_t& out, wire_in_t& in) {
  value.fields(out);
  value.fields(in);
};

template <class C, class E>
void append(C& container, E&& element) {
  if constexpr (requires { container.push_back(std::forward<E>(element)); })
    container.push_back(std::forward<E>(element));
  else
    container.append(std::forward<E>(element));
}

// One list element: integers by their width, texts as str, records by rec().
template <class io_t, class T>
void item(io_t& io, T& v) {
  using value_t = std::remove_const_t<T>;
  if constexpr (std::is_same_v<value_t, bool>)
    io.boolean(v);
  else if constexpr (int_of<value_t, 1>)
    io.u8(v);
  else if constexpr (int_of<value_t, 2>)
    io.u16(v);
  else if constexpr (int_of<value_t, 4>)
    io.u32(v);
  else if constexpr (int_of<value_t, 8>)
    io.u64(v);
  else if constexpr (std::is_same_v<value_t, string_t>)
    io.str(v);
  else
    io.rec(v);
}

// The fewest bytes an element of a list takes on the wire.
template <class E>
constexpr uint32_t min_wire_size() {
  if constexpr (std::is_integral_v<E> || std::is_enum_v<E>) return sizeof(E);
  return 1;
}

[[noreturn]] void count_too_large(uint64_t count, uint32_t bits);

}  // namespace wire_detail

class wire_out_t {
 public:
  static constexpr bool reading = false;

  explicit wire_out_t(data_writer_t& writer) : writer_(writer) {}

  // clang-format off
  template <wire_detail::int_of<1> T> wire_out_t& u8(const T& v) { writer_.write_u8(static_cast<uint8_t>(v)); return *this; }
  template <wire_detail::int_of<2> T> wire_out_t& u16(const T& v) { writer_.write_u16(static_cast<uint16_t>(v)); return *this; }
  template <wire_detail::int_of<4> T> wire_out_t& u32(const T& v) { writer_.write_u32(static_cast<uint32_t>(v)); return *this; }
  template <wire_detail::int_of<8> T> wire_out_t& u64(const T& v) { writer_.write_u64(static_cast<uint64_t>(v)); return *this; }
  template <wire_detail::int_of<1> T> wire_out_t& i8(const T& v) { return u8(v); }
  template <wire_detail::int_of<2> T> wire_out_t& i16(const T& v) { return u16(v); }
  template <wire_detail::int_of<4> T> wire_out_t& i32(const T& v) { return u32(v); }
  template <wire_detail::int_of<8> T> wire_out_t& i64(const T& v) { return u64(v); }
  wire_out_t& boolean(const bool& v) { writer_.write_bool(v); return *this; }
  wire_out_t& f32(const float& v) { writer_.write_float(v); return *this; }
  wire_out_t& str(const string_t& v) { writer_.write_string(v); return *this; }
  // A text too long for its prefix ends the process.
  wire_out_t& str8(const string_t& v) { writer_.write_string_sized(v, 8); return *this; }
  wire_out_t& str16(const string_t& v) { writer_.write_string_sized(v, 16); return *this; }
  wire_out_t& buf(const byte_buffer_t& v) { writer_.write_buffer(v); return *this; }
  wire_out_t& buf(const auto_blob_t& v) { writer_.write_blob(v); return *this; }
  wire_out_t& raw(const void* bytes, uint32_t n) { writer_.write_raw(bytes, n); return *this; }
  template <std::size_t n> wire_out_t& raw(const uint8_t (&bytes)[n]) { return raw(bytes, n); }
  wire_out_t& var32(const uint32_t& v) { writer_.write_varint32(v); return *this; }
  wire_out_t& var32(const int32_t& v) { writer_.write_varint_i32(v); return *this; }
  wire_out_t& var64(const uint64_t& v) { writer_.write_varint64(v); return *this; }
  wire_out_t& var64(const int64_t& v) { writer_.write_varint_i64(v); return *this; }
  template <class T> wire_out_t& upid(const T& v) { writer_.write_upid(v); return *this; }
  wire_out_t& ip(const ip_address_t& v) { v.write(writer_); return *this; }
  wire_out_t& code(const result_t& v) { v.write_tqnet_code(writer_); return *this; }
  // clang-format on

  // A record with fields(io), or one with its own write(writer).
  template <class T>
  wire_out_t& rec(const T& v) {
    if constexpr (wire_detail::has_fields<T>)
      const_cast<T&>(v).fields(*this);  // fields() only reads on writing
    else
      v.write(writer_);
    return *this;
  }

  // A count that stands apart from its elements; too large for its width
  // ends the process.
  wire_out_t& count8(const uint32_t& n) { return count_of(n, 8); }
  wire_out_t& count16(const uint32_t& n) { return count_of(n, 16); }
  wire_out_t& count32(const uint32_t& n) { return count_of(n, 32); }
  wire_out_t& count_var32(const uint32_t& n) { return var32(n); }

  // The elements of a container: integers by their width, texts as str,
  // records by rec();
  // `each(io, element)` for anything else.
  template <class C>
  wire_out_t& items(const C& container, uint32_t = 0) {
    for (const auto& element : container) wire_detail::item(*this, element);
    return *this;
  }
  template <class C, class F>
  wire_out_t& items(const C& container, uint32_t, F each) {
    for (const auto& element : container) each(*this, const_cast<typename C::value_type&>(element));
    return *this;
  }

  // Count, then the elements.
  template <class C, class... F>
  wire_out_t& list8(const C& c, F... each) {
    return list(c, 8, each...);
  }
  template <class C, class... F>
  wire_out_t& list16(const C& c, F... each) {
    return list(c, 16, each...);
  }
  template <class C, class... F>
  wire_out_t& list32(const C& c, F... each) {
    return list(c, 32, each...);
  }
  template <class C, class... F>
  wire_out_t& list_var32(const C& c, F... each) {
    count_var32(static_cast<uint32_t>(c.size()));
    return items(c, 0, each...);
  }

  template <class packet_t>
  wire_out_t& revision(const packet_t& packet) {
    packet.write_revision(writer_);
    return *this;
  }
  // A revision byte that readers take without checking.
  template <class packet_t>
  wire_out_t& revision_unchecked(const packet_t& packet) {
    return revision(packet);
  }

  // Trailing groups are always written.
  bool more() const { return true; }
  bool ok() const { return true; }
  data_writer_t& writer() const { return writer_; }

 private:
  wire_out_t& count_of(uint64_t n, uint32_t bits) {
    if (bits < 64 && n >> bits) wire_detail::count_too_large(n, bits);
    if (bits == 8)
      writer_.write_u8(static_cast<uint8_t>(n));
    else if (bits == 16)
      writer_.write_u16(static_cast<uint16_t>(n));
    else
      writer_.write_u32(static_cast<uint32_t>(n));
    return *this;
  }

  template <class C, class... F>
  wire_out_t& list(const C& c, uint32_t bits, F... each) {
    count_of(c.size(), bits);
    return items(c, 0, each...);
  }

  data_writer_t& writer_;
};

class wire_in_t {
 public:
  static constexpr bool reading = true;

  explicit wire_in_t(data_reader_t& reader) : reader_(reader) {}

  // clang-format off
  template <wire_detail::int_of<1> T> wire_in_t& u8(T& v) { return read_int<uint8_t>(v, &data_reader_t::read_u8); }
  template <wire_detail::int_of<2> T> wire_in_t& u16(T& v) { return read_int<uint16_t>(v, &data_reader_t::read_u16); }
  template <wire_detail::int_of<4> T> wire_in_t& u32(T& v) { return read_int<uint32_t>(v, &data_reader_t::read_u32); }
  template <wire_detail::int_of<8> T> wire_in_t& u64(T& v) { return read_int<uint64_t>(v, &data_reader_t::read_u64); }
  template <wire_detail::int_of<1> T> wire_in_t& i8(T& v) { return u8(v); }
  template <wire_detail::int_of<2> T> wire_in_t& i16(T& v) { return u16(v); }
  template <wire_detail::int_of<4> T> wire_in_t& i32(T& v) { return u32(v); }
  template <wire_detail::int_of<8> T> wire_in_t& i64(T& v) { return u64(v); }
  // Any non-zero byte is true.
  wire_in_t& boolean(bool& v) { if (!reader_.failed()) reader_.read_bool(v); return *this; }
  wire_in_t& f32(float& v) { reader_.read_float(v); return *this; }
  wire_in_t& str(string_t& v) { reader_.read_string(v); return *this; }
  wire_in_t& str8(string_t& v) { uint8_t n = 0; reader_.read_u8(n); return text(v, n); }
  wire_in_t& str16(string_t& v) { uint16_t n = 0; reader_.read_u16(n); return text(v, n); }
  wire_in_t& buf(byte_buffer_t& v) { reader_.read_buffer(v); return *this; }
  wire_in_t& buf(auto_blob_t& v) { reader_.read_blob(v); return *this; }
  wire_in_t& raw(void* bytes, uint32_t n) { reader_.read_raw(bytes, n); return *this; }
  template <std::size_t n> wire_in_t& raw(uint8_t (&bytes)[n]) { return raw(bytes, n); }
  // A fifth (32-bit) or eleventh (64-bit) continuation byte fails the reader.
  wire_in_t& var32(uint32_t& v) { if (!reader_.failed()) reader_.read_varint32(v); return *this; }
  wire_in_t& var32(int32_t& v) { if (!reader_.failed()) reader_.read_varint_i32(v); return *this; }
  wire_in_t& var64(uint64_t& v) { if (!reader_.failed()) reader_.read_varint64(v); return *this; }
  wire_in_t& var64(int64_t& v) { if (!reader_.failed()) reader_.read_varint_i64(v); return *this; }
  template <class T> wire_in_t& upid(T& v) { T read = v; reader_.read_upid(read); if (!reader_.failed()) v = read; return *this; }
  // An unknown family byte fails the reader.
  wire_in_t& ip(ip_address_t& v) { if (!reader_.failed()) v.read(reader_); return *this; }
  wire_in_t& code(result_t& v) { if (!reader_.failed()) v.read_tqnet_code(reader_); return *this; }
  // clang-format on

  // A record with fields(io), or one with its own read(reader).
  template <class T>
  wire_in_t& rec(T& v) {
    if (reader_.failed()) return *this;
    if constexpr (wire_detail::has_fields<T>)
      v.fields(*this);
    else
      v.read(reader_);
    return *this;
  }

  // A count that stands apart from its elements.
  wire_in_t& count8(uint32_t& n) { return count_of<uint8_t>(n, &data_reader_t::read_u8); }
  wire_in_t& count16(uint32_t& n) { return count_of<uint16_t>(n, &data_reader_t::read_u16); }
  wire_in_t& count32(uint32_t& n) { return count_of<uint32_t>(n, &data_reader_t::read_u32); }
  wire_in_t& count_var32(uint32_t& n) { return var32(n); }

  // n elements appended to the emptied container. Every element takes at
  // least one byte (integers their width): a count beyond the bytes left
  // fails the reader before anything is allocated; reading stops at the
  // first failure and keeps the elements read so far.
  template <class C>
  wire_in_t& items(C& container, uint32_t n) {
    return items(container, n,
                 [](wire_in_t& io, typename C::value_type& e) { wire_detail::item(io, e); });
  }
  template <class C, class F>
  wire_in_t& items(C& container, uint32_t n, F each) {
    using element_t = typename C::value_type;
    if (reader_.failed()) return *this;
    container.clear();
    if (uint64_t{n} * wire_detail::min_wire_size<element_t>() > reader_.remaining()) {
      fail();
      return *this;
    }
    for (uint32_t i = 0; i < n && !reader_.failed(); ++i) {
      element_t element{};
      each(*this, element);
      if (reader_.failed()) break;
      wire_detail::append(container, std::move(element));
    }
    return *this;
  }

  // Count, then the elements.
  template <class C, class... F>
  wire_in_t& list8(C& c, F... each) {
    uint32_t n = 0;
    return count8(n).items(c, n, each...);
  }
  template <class C, class... F>
  wire_in_t& list16(C& c, F... each) {
    uint32_t n = 0;
    return count16(n).items(c, n, each...);
  }
  template <class C, class... F>
  wire_in_t& list32(C& c, F... each) {
    uint32_t n = 0;
    return count32(n).items(c, n, each...);
  }
  template <class C, class... F>
  wire_in_t& list_var32(C& c, F... each) {
    uint32_t n = 0;
    return count_var32(n).items(c, n, each...);
  }

  // The checked revision byte: throws base::prot::invalid_revision_t.
  template <class packet_t>
  wire_in_t& revision(const packet_t& packet) {
    packet.read_revision(reader_, true);
    return *this;
  }
  // Reads the revision byte and goes on whatever it holds.
  template <class packet_t>
  wire_in_t& revision_unchecked(const packet_t& packet) {
    packet.read_revision(reader_, false);
    return *this;
  }

  // Bytes remain for a trailing group (and nothing failed so far).
  bool more() const { return !reader_.failed() && reader_.remaining() > 0; }
  bool ok() const { return !reader_.failed(); }
  // Marks the input bad: the registry drops the packet.
  void fail() {
    if (!reader_.failed()) reader_.overrun();
  }
  data_reader_t& reader() const { return reader_; }

 private:
  template <class wire_int_t, class T, class read_fn_t>
  wire_in_t& read_int(T& v, read_fn_t read) {
    wire_int_t bits = 0;
    (reader_.*read)(bits);
    if (!reader_.failed()) v = static_cast<T>(bits);
    return *this;
  }

  template <class wire_int_t, class read_fn_t>
  wire_in_t& count_of(uint32_t& n, read_fn_t read) {
    wire_int_t bits = 0;
    (reader_.*read)(bits);
    n = reader_.failed() ? 0 : bits;
    return *this;
  }

  wire_in_t& text(string_t& v, uint32_t n) {
    if (!reader_.failed()) reader_.read_string_n(v, n);
    return *this;
  }

  data_reader_t& reader_;
};

// The two halves of a class with fields(io): write_fields and the reader
// constructor call these.
template <class T>
void write_fields_of(const T& value, data_writer_t& writer) {
  wire_out_t out(writer);
  const_cast<T&>(value).fields(out);  // fields() only reads on writing
}

template <class T>
void read_fields_of(T& value, data_reader_t& reader) {
  wire_in_t in(reader);
  value.fields(in);
}

}  // namespace base::prot
