#include "protocol/records/clip_file_entry.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

void clip_file_entry_t::write_entry(base::prot::data_writer_t& writer) const {
  writer.write_string(path);
  writer.write_u64(size);
  writer.write_u32(flags);
}

void clip_file_entry_t::read_entry(base::prot::data_reader_t& reader) {
  reader.read_string(path);
  reader.read_u64(size);
  reader.read_u32(flags);
}

void clip_file_entry_t::write_extension(base::prot::data_writer_t& writer) const {
  for (std::uint64_t value : extension) writer.write_u64(value);
}

void clip_file_entry_t::read_extension(base::prot::data_reader_t& reader) {
  for (std::uint64_t& value : extension) reader.read_u64(value);
}

}  // namespace app
