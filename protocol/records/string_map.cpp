#include "protocol/records/string_map.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

void write_string_map(base::prot::data_writer_t& writer, const string_map_t& map) {
  writer.write_u32(map.size());
  for (const auto& entry : map) {
    writer.write_string(entry.key);
    writer.write_string(entry.value);
  }
}

void read_string_map(base::prot::data_reader_t& reader, string_map_t& map, duplicate_key_t rule) {
  std::uint32_t count = 0;
  reader.read_u32(count);
  // The count comes from outside: the loop ends with the data, and nothing
  // is reserved for it.
  for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
    base::string_t key;
    base::string_t value;
    reader.read_string(key);
    reader.read_string(value);
    if (reader.failed()) break;
    if (rule == duplicate_key_t::keep_last) {
      map.set(key, std::move(value));
    } else {
      map.insert(key, std::move(value));
    }
  }
}

}  // namespace app
