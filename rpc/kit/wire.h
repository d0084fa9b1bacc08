#pragma once
// How one argument or result travels: a wire type has static write and read.
// wire_for<T> picks the form of each type; a method names another form
// (versioned_u64_w) where its value travels as a structure.

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "rpc/core/except.h"
#include "rpc/core/guid.h"
#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_address.h"
#include "rpc/streams/stream.h"
#include "rpc/streams/versioned.h"

namespace quiver {

template <class T, class = void>
struct wire_for;

#define QUIVER_SCALAR_WIRE(type, suffix)                                                \
  template <>                                                                           \
  struct wire_for<type> {                                                               \
    static void write(i_stream_writer_t& out, const type& v) { out.write_##suffix(v); } \
    static void read(i_stream_reader_t& in, type& v) { v = in.read_##suffix(); }        \
  };
QUIVER_SCALAR_WIRE(bool, bool)
QUIVER_SCALAR_WIRE(std::uint8_t, u8)
QUIVER_SCALAR_WIRE(std::uint16_t, u16)
QUIVER_SCALAR_WIRE(std::uint32_t, u32)
QUIVER_SCALAR_WIRE(std::uint64_t, u64)
QUIVER_SCALAR_WIRE(std::int8_t, i8)
QUIVER_SCALAR_WIRE(std::int16_t, i16)
QUIVER_SCALAR_WIRE(std::int32_t, i32)
QUIVER_SCALAR_WIRE(std::int64_t, i64)
#undef QUIVER_SCALAR_WIRE

template <>
struct wire_for<guid_t> {
  static void write(i_stream_writer_t& out, const guid_t& v) { out.write_guid(v); }
  static void read(i_stream_reader_t& in, guid_t& v) { in.read_guid(v); }
};
template <>
struct wire_for<base::string_t> {
  static void write(i_stream_writer_t& out, const base::string_t& v) { out.write_string(v); }
  static void read(i_stream_reader_t& in, base::string_t& v) { in.read_string(v); }
};
template <>
struct wire_for<base::auto_blob_t> {
  static void write(i_stream_writer_t& out, const base::auto_blob_t& v) { out.write_blob(v); }
  static void read(i_stream_reader_t& in, base::auto_blob_t& v) { in.read_blob(v); }
};
template <>
struct wire_for<std::pair<std::int32_t, std::int32_t>> {
  static void write(i_stream_writer_t& out, const std::pair<std::int32_t, std::int32_t>& v) {
    out.write_i32_pair(v);
  }
  static void read(i_stream_reader_t& in, std::pair<std::int32_t, std::int32_t>& v) {
    in.read_i32_pair(v);
  }
};

// Versioned records that write and read themselves (rpc_address_t, object_ref_t, ...).
template <class T>
struct wire_for<
    T, std::void_t<decltype(std::declval<const T&>().write(std::declval<i_stream_writer_t&>())),
                   decltype(std::declval<T&>().read(std::declval<i_stream_reader_t&>()))>> {
  static void write(i_stream_writer_t& out, const T& v) { v.write(out); }
  static void read(i_stream_reader_t& in, T& v) { v.read(in); }
};

// Interface pointers.
template <class I>
struct wire_for<base::auto_acquire_t<I>, std::enable_if_t<std::is_base_of_v<i_unknown_t, I>>> {
  static void write(i_stream_writer_t& out, const base::auto_acquire_t<I>& v) {
    out.write_interface(unknown_ref_t(static_cast<i_unknown_t*>(v.get())), I::interface_id);
  }
  static void read(i_stream_reader_t& in, base::auto_acquire_t<I>& v) {
    unknown_ref_t object;
    in.read_interface(object);
    v = query<I>(object.get());
  }
};

// Enumerations travel as a plain i32.
template <class T>
struct wire_for<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void write(i_stream_writer_t& out, const T& v) {
    out.write_i32(static_cast<std::int32_t>(v));
  }
  static void read(i_stream_reader_t& in, T& v) { v = static_cast<T>(in.read_i32()); }
};

// Arrays: u32 count, then the elements. Each element is read from what the
// stream holds, so a large count fails at the stream's end, never in memory.
template <class T>
struct wire_for<std::vector<T>> {
  static void write(i_stream_writer_t& out, const std::vector<T>& v) {
    out.write_u32(static_cast<std::uint32_t>(v.size()));
    for (const T& element : v) wire_for<T>::write(out, element);
  }
  static void read(i_stream_reader_t& in, std::vector<T>& v) {
    const std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (in.remaining() == 0) throw except_t(rc::read_boundary_error);
      T element{};
      wire_for<T>::read(in, element);
      v.push_back(std::move(element));
    }
  }
};

// A u64 that travels as the one-field versioned structure.
struct versioned_u64_w {
  static void write(i_stream_writer_t& out, const std::uint64_t& v) { write_versioned_u64(v, out); }
  static void read(i_stream_reader_t& in, std::uint64_t& v) { read_versioned_u64(v, in); }
};

// Result codes travel as i32.
struct result_code_w {
  static void write(i_stream_writer_t& out, const std::uint32_t& v) { out.write_u32(v); }
  static void read(i_stream_reader_t& in, std::uint32_t& v) { v = in.read_u32(); }
};

}  // namespace quiver
