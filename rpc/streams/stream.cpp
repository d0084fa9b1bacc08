#include "rpc/streams/stream.h"

#include <cstring>

#include "rpc/core/except.h"

namespace quiver {

void i_stream_writer_t::write_guid(const guid_t& id) {
  write_u64(id.first);
  write_u64(id.second);
}

void i_stream_writer_t::write_string(const base::string_t& text) {
  // The reader drops one leading byte-order mark, so a text that begins with
  // one goes with another before it and reads back as it was.
  static constexpr char mark[] = "\xEF\xBB\xBF";
  const bool marked = text.length() >= 3 && std::memcmp(text.c_str(), mark, 3) == 0;
  // The length counts one terminating NUL.
  const std::uint32_t n = text.length() + 1;
  write_u32(n + (marked ? 3 : 0));
  if (marked) write_bytes(base::auto_blob_t(mark, 3));
  write_bytes(base::auto_blob_t(text.c_str(), n));
}

void i_stream_writer_t::write_blob(const base::auto_blob_t& bytes) {
  write_u32(bytes.size());
  if (bytes.size() != 0) write_bytes(bytes);
}

void i_stream_writer_t::write_i32_pair(const std::pair<std::int32_t, std::int32_t>& pair) {
  write_i32(pair.first);
  write_i32(pair.second);
}

void i_stream_writer_t::write_guid_array(const guid_array_t& ids) {
  write_u32(static_cast<std::uint32_t>(ids.size()));
  for (const guid_t& id : ids) write_guid(id);
}

bool i_stream_reader_t::read_bool() { return read_u8() != 0; }

void i_stream_reader_t::read_guid(guid_t& id) {
  // Both words or neither: a short id leaves the target and the position alone.
  if (remaining() < 16) throw except_t(rc::read_boundary_error);
  id.first = read_u64();
  id.second = read_u64();
}

void i_stream_reader_t::read_string(base::string_t& text) {
  const std::uint32_t at = get_position();
  const std::uint32_t n = read_u32();
  text.clear();
  if (n == 0) return;
  if (remaining() < n) {
    set_position(at);
    throw except_t(rc::read_boundary_error);
  }
  text.assign(base::string_t::utf8, take(n), n);
}

void i_stream_reader_t::read_blob(base::auto_blob_t& bytes) {
  const std::uint32_t at = get_position();
  const std::uint32_t n = read_u32();
  if (n == 0) return;
  if (remaining() < n) {
    set_position(at);
    throw except_t(rc::read_boundary_error);
  }
  bytes = base::auto_blob_t(take(n), n);
}

void i_stream_reader_t::read_i32_pair(std::pair<std::int32_t, std::int32_t>& pair) {
  if (remaining() < 8) throw except_t(rc::read_boundary_error);
  pair.first = read_i32();
  pair.second = read_i32();
}

void i_stream_reader_t::read_guid_array(guid_array_t& ids) {
  ids.clear();
  const std::uint32_t at = get_position();
  const std::uint32_t k = read_u32();
  // The count is checked against what is left before anything is appended.
  if (std::uint64_t{k} * 16 > remaining()) {
    set_position(at);
    throw except_t(rc::read_boundary_error);
  }
  for (std::uint32_t i = 0; i < k; ++i) {
    guid_t id;
    read_guid(id);
    ids.push_back(id);
  }
}

template <bool big_endian>
void basic_stream_writer_t<big_endian>::write_bytes(const base::auto_blob_t& bytes) {
  if (bytes.size() == 0) return;
  std::memcpy(buffer_.writable(bytes.size()), bytes.data(), bytes.size());
  buffer_.advance(bytes.size());
}

template <bool big_endian>
void basic_stream_reader_t<big_endian>::read_bytes(base::auto_blob_t& bytes, std::uint32_t n) {
  const std::uint8_t* at = take(n);
  bytes = n == 0 ? base::auto_blob_t() : base::auto_blob_t(at, n);
}

template class basic_stream_writer_t<false>;
template class basic_stream_writer_t<true>;
template class basic_stream_reader_t<false>;
template class basic_stream_reader_t<true>;

}  // namespace quiver
