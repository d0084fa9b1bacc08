#include "session/channels/recording/recording_format.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

base::byte_buffer_t build_header_block(const recording_header_t& header) {
  base::byte_buffer_t block;
  base::prot::data_writer_be_t writer(block);
  writer.write_u16(header.version);
  writer.write_u64(header.duration_ms);
  writer.write_u64(header.bytes_written);
  writer.write_u32(header.records[0]);
  writer.write_u32(header.records[1]);
  writer.write_u32(header.checksum);
  writer.write_u64(header.start_time_us);
  writer.write_string(header.identity1.text);
  writer.write_u32(header.identity1.value);
  writer.write_string(header.identity2.text);
  writer.write_u32(header.identity2.value);
  writer.write_u64(header.flags);
  return block;
}

std::int32_t parse_header_block(const std::uint8_t* bytes, std::uint32_t length,
                                recording_header_t& header) {
  header = recording_header_t{};
  header.version = 0;
  base::prot::data_reader_be_t reader(bytes, length);
  reader.read_u16(header.version);
  reader.read_u64(header.duration_ms);
  reader.read_u64(header.bytes_written);
  reader.read_u32(header.records[0]);
  reader.read_u32(header.records[1]);
  reader.read_u32(header.checksum);
  reader.read_u64(header.start_time_us);
  reader.read_string(header.identity1.text);
  reader.read_u32(header.identity1.value);
  reader.read_string(header.identity2.text);
  reader.read_u32(header.identity2.value);
  if (header.version == 1) return header_ok;
  if (header.version != 2) return header_invalid;
  reader.read_u64(header.flags);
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
