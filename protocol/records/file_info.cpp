#include "protocol/records/file_info.h"

#include <string>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

std::uint32_t unix_mode_from_attributes(std::uint32_t attributes) {
  std::uint32_t mode = 0;
  for (std::uint32_t k = 0; k <= 10; ++k) {
    if ((attributes >> (22 - k)) & 1u) mode |= 1u << k;
  }
  return mode;
}

std::int32_t file_info_t::unix_mode() const {
  if ((attributes & attribute_permissions) == 0) return -1;
  return static_cast<std::int32_t>(unix_mode_from_attributes(attributes));
}

void read_entry_name(base::prot::data_reader_t& reader, base::string_t& out) {
  std::uint32_t length = 0;
  reader.read_u32(length);
  if (reader.failed()) return;
  if (length > reader.remaining()) {
    reader.overrun();
    return;
  }
  std::string bytes(length, '\0');
  reader.read_raw(bytes.data(), length);
  if (!reader.failed()) out.assign(base::string_t::native, bytes.data(), length);
}

void file_info_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u32(mask);
  writer.write_u32(attributes);
  writer.write_string(name);
  if (mask & mask_size) writer.write_varint64(size);
  if (mask & mask_aux_byte) writer.write_u8(aux_byte);
  if (mask & mask_created) writer.write_varint64(created);
  if (mask & mask_accessed) writer.write_varint64(accessed);
  if (mask & mask_modified) writer.write_varint64(modified);
  if (mask & mask_id) writer.write_varint32(id);
  if (mask & mask_aux_b) writer.write_u8(aux_b);
  if (mask & mask_aux_a) writer.write_u8(aux_a);
  if (mask & mask_aux_value) writer.write_varint64(aux_value);
}

void file_info_t::read(base::prot::data_reader_t& reader) {
  *this = file_info_t();
  aux_b = 9;
  reader.read_u32(mask);
  reader.read_u32(attributes);
  read_entry_name(reader, name);
  if (mask & mask_size) reader.read_varint64(size);
  if (mask & mask_aux_byte) reader.read_u8(aux_byte);
  if (mask & mask_created) reader.read_varint64(created);
  if (mask & mask_accessed) reader.read_varint64(accessed);
  if (mask & mask_modified) reader.read_varint64(modified);
  if (mask & mask_id) reader.read_varint32(id);
  if (mask & mask_aux_b) reader.read_u8(aux_b);
  if (mask & mask_aux_a) reader.read_u8(aux_a);
  if (mask & mask_aux_value) reader.read_varint64(aux_value);
}

void write_file_info_list(base::prot::data_writer_t& writer, const file_info_list_t& list) {
  writer.write_varint32(list.size());
  for (const file_info_t& entry : list) entry.write(writer);
}

void read_file_info_list(base::prot::data_reader_t& reader, file_info_list_t& list) {
  list = {};
  std::uint32_t count = 0;
  reader.read_varint32(count);
  for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
    file_info_t entry;
    entry.read(reader);
    if (!reader.failed()) list.append(std::move(entry));
  }
}

}  // namespace app
