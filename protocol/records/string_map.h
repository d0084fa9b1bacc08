#pragma once
// Text-to-text maps as packets carry them: u32 count, then that many pairs of
// str key and str value, in the map's listing order. Packets differ in which
// of two pairs with one key a reader keeps, so the reader takes the rule.

#include "base/containers/hash_map.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

using string_map_t = base::data::hash_map_t<base::string_t>;

enum class duplicate_key_t {
  keep_first,
  keep_last,
};

void write_string_map(base::prot::data_writer_t& writer, const string_map_t& map);
// Adds the pairs read to `map`; stops at the first pair the reader lacks.
void read_string_map(base::prot::data_reader_t& reader, string_map_t& map, duplicate_key_t rule);

}  // namespace app
