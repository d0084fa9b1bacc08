#include "channels/recording/recording_format.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

namespace {

// The two directions over the header's one field list.
struct header_writer_t {
  base::prot::data_writer_t& out;
  void u16(std::uint16_t value) { out.write_u16(value); }
  void u32(std::uint32_t value) { out.write_u32(value); }
  void u64(std::uint64_t value) { out.write_u64(value); }
  void str(const base::string_t& text) { out.write_string(text); }
  // The flags are always written; a version-1 reader stops before them.
  bool flags_follow(std::uint16_t) const { return true; }
};

struct header_reader_t {
  base::prot::data_reader_t& in;
  void u16(std::uint16_t& value) { in.read_u16(value); }
  void u32(std::uint32_t& value) { in.read_u32(value); }
  void u64(std::uint64_t& value) { in.read_u64(value); }
  void str(base::string_t& text) { in.read_string(text); }
  bool flags_follow(std::uint16_t version) const { return version == 2; }
};

// The header block's fields in file order, from the version on.
template <class io_t, class header_t>
void header_fields(io_t& io, header_t& header) {
  io.u16(header.version);
  io.u64(header.duration_ms);
  io.u64(header.bytes_written);
  io.u32(header.records[0]);
  io.u32(header.records[1]);
  io.u32(header.checksum);
  io.u64(header.start_time_us);
  io.str(header.identity1.text);
  io.u32(header.identity1.value);
  io.str(header.identity2.text);
  io.u32(header.identity2.value);
  if (io.flags_follow(header.version)) io.u64(header.flags);
}

}  // namespace

base::byte_buffer_t build_header_block(const recording_header_t& header) {
  base::byte_buffer_t block;
  base::prot::data_writer_be_t writer(block);
  header_writer_t io{writer};
  header_fields(io, header);
  return block;
}

std::int32_t parse_header_block(const std::uint8_t* bytes, std::uint32_t length,
                                recording_header_t& header) {
  header = recording_header_t{};
  header.version = 0;
  base::prot::data_reader_be_t reader(bytes, length);
  header_reader_t io{reader};
  header_fields(io, header);
  if (header.version == 1) return header_ok;
  if (header.version != 2) return header_invalid;
  return (header.flags & ~known_recording_flags) == 0 ? header_ok : header_invalid;
}

void append_record_head(base::byte_buffer_t& out, std::uint32_t direction, std::uint64_t time_ms,
                        std::uint32_t payload_length) {
  base::byte_buffer_t head;
  base::prot::data_writer_be_t head_writer(head);
  head_writer.write_u8(static_cast<std::uint8_t>(direction & 1u));
  head_writer.write_varint64(time_ms);
  head_writer.write_varint32(payload_length);
  base::prot::data_writer_be_t writer(out);
  writer.write_u16(static_cast<std::uint16_t>(head.size()));
  head.append_to(out);
}

bool parse_record_head(const std::uint8_t* bytes, std::uint32_t length, record_head_t& head) {
  base::prot::data_reader_be_t reader(bytes, length);
  reader.read_u8(head.flags);
  reader.read_varint64(head.time_ms);
  reader.read_varint32(head.payload_length);
  return !reader.failed();
}

}  // namespace app
