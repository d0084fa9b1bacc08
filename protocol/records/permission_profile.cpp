#include "protocol/records/permission_profile.h"

#include <cstring>

#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {
namespace {

constexpr std::uint32_t value_block = permission_count * 4;
constexpr std::uint32_t flag_block = permission_count;

// The blocks are the record's memory image: 32-bit values little-endian.
void write_values(base::prot::data_writer_t& writer,
                  const std::int32_t (&values)[permission_count]) {
  writer.write_u32(value_block);
  for (std::int32_t value : values) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    writer.write_raw(bytes, 4);
  }
}

bool read_values(base::prot::data_reader_t& reader, std::int32_t (&values)[permission_count]) {
  std::uint32_t length = 0;
  reader.read_u32(length);
  std::uint8_t bytes[value_block];
  if (reader.failed() || length != value_block) return false;
  reader.read_raw(bytes, value_block);
  if (reader.failed()) return false;
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    const std::uint8_t* at = bytes + 4 * i;
    values[i] = static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                          static_cast<std::uint32_t>(at[3]) << 24);
  }
  return true;
}

}  // namespace

base::string_t permission_profile_t::to_text() const {
  base::byte_buffer_t bytes;
  base::prot::data_writer_be_t writer(bytes);
  writer.write_string(name);
  write_values(writer, permissions);
  writer.write_u32(flag_block);
  for (bool forced : permission_forced) writer.write_u8(forced ? 1 : 0);
  write_values(writer, changeable_in_accept_window);
  writer.write_u32(static_cast<std::uint32_t>(enabled));
  writer.write_u32(static_cast<std::uint32_t>(show_in_accept_window));
  writer.write_u32(static_cast<std::uint32_t>(can_switch));
  writer.write_u32(enabled_forced ? 1 : 0);
  writer.write_u32(show_in_accept_window_forced ? 1 : 0);
  writer.write_u32(can_switch_forced ? 1 : 0);
  return base::auto_blob_t(bytes.peek(bytes.size()), bytes.size()).to_hex();
}

bool permission_profile_t::from_text(const base::string_t& text, permission_profile_t& record) {
  const base::auto_blob_t bytes = base::auto_blob_t::from_hex(text);
  if (!bytes.is_valid()) return false;
  base::prot::data_reader_be_t reader(bytes);
  // The name's bytes as they are: no byte-order mark dropped, and no NUL,
  // which a text could not carry through the next write.
  std::uint32_t name_length = 0;
  reader.read_u32(name_length);
  if (reader.failed() || name_length > reader.remaining()) return false;
  const std::uint8_t* name_bytes = reader.current();
  if (name_length > 0 && std::memchr(name_bytes, 0, name_length) != nullptr) return false;
  record.name = name_length > 0 ? base::string_t(base::string_t::native, name_bytes, name_length)
                                : base::string_t();
  if (!reader.skip(static_cast<std::int32_t>(name_length))) return false;
  if (!read_values(reader, record.permissions)) return false;
  std::uint32_t length = 0;
  reader.read_u32(length);
  std::uint8_t flags[flag_block];
  if (reader.failed() || length != flag_block) return false;
  reader.read_raw(flags, flag_block);
  if (reader.failed()) return false;
  for (std::uint32_t i = 0; i < permission_count; ++i) record.permission_forced[i] = flags[i] != 0;
  if (!read_values(reader, record.changeable_in_accept_window)) return false;
  std::uint32_t words[6] = {};
  for (std::uint32_t& word : words) reader.read_u32(word);
  if (reader.failed()) return false;
  record.enabled = static_cast<std::int32_t>(words[0]);
  record.show_in_accept_window = static_cast<std::int32_t>(words[1]);
  record.can_switch = static_cast<std::int32_t>(words[2]);
  record.enabled_forced = words[3] != 0;
  record.show_in_accept_window_forced = words[4] != 0;
  record.can_switch_forced = words[5] != 0;
  return true;
}

}  // namespace app
