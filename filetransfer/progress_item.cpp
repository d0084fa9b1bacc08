#include "filetransfer/progress_item.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "filetransfer/entries.h"
#include "protocol/records/file_info.h"

namespace app {

base::string_t file_progress_item_t::text() const {
  return base::string_t::format("'%s' (~%s out of %s)", name.c_str(),
                                size_text(done, false, false).c_str(),
                                size_text(total, false, false).c_str());
}

void file_progress_item_t::write(base::prot::data_writer_t& writer) const {
  writer.write_string(name);
  writer.write_u64(total);
  writer.write_u64(done);
}

bool file_progress_item_t::read(base::prot::data_reader_t& reader) {
  base::string_t read_name;
  std::uint64_t read_total = 0;
  std::uint64_t read_done = 0;
  read_entry_name(reader, read_name);
  reader.read_u64(read_total);
  reader.read_u64(read_done);
  if (reader.failed() || has_inner_nul(read_name)) return false;
  name = read_name;
  total = read_total;
  done = read_done;
  return true;
}

}  // namespace app
