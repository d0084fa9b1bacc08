#pragma once
// Entries filled from the file system, the shared entry and name lists, how
// entry names are joined and split, and the byte-count text of the trace.

#include <cstdint>

#include "base/containers/list.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "protocol/records/file_info.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

using entry_list_data_t = base::make_acquirable_t<base::data::list_t<file_info_t>>;
using name_list_data_t = base::make_acquirable_t<base::data::list_t<base::string_t>>;
// Shared between components in the order they were built; receivers only read.
using entry_list_t = base::auto_acquire_t<entry_list_data_t>;
using name_list_t = base::auto_acquire_t<name_list_data_t>;

entry_list_t make_entry_list();
name_list_t make_name_list();

// An entry named `name` filled from the status of folder + "/" + name:
// the three times, attributes and, for a regular file only, the size. A
// failed status leaves only the name. `folder_fd`, when not -1, is the
// open folder, which the name is looked up in.
file_info_t entry_from_dir_entry(const base::string_t& folder, const base::string_t& name,
                                 int folder_fd = -1);

// Fills the entry from `path` and gives an io result code; a failure changes
// nothing. Every type gets its size, with the size bit only when it is not 0.
std::int32_t fill_from_path(file_info_t& entry, const base::string_t& path);

// The text after the last "/" of the name; the whole name when it holds none
// or ends with it.
base::string_t entry_base_name(const file_info_t& entry);
// The name becomes prefix + name, with a "/" between unless the prefix ends in one.
void entry_prefix_name(file_info_t& entry, const base::string_t& prefix);

// "1024 B", "1.00 KiB", "1.50 MiB (1572864 B)"; octets give "o", "Kio", ...
base::string_t size_text(std::uint64_t count, bool octets, bool with_count);

// A name read from the wire with a NUL inside would name one file to the
// system calls and show another: readers refuse it.
bool has_inner_nul(const base::string_t& name);

// A var32 count and that many entries.
void write_entry_list(base::prot::data_writer_t& writer, const entry_list_t& list);
// False, with `list` untouched, when the record is short, its count cannot
// fit the bytes left or a name holds a NUL.
bool read_entry_list(base::prot::data_reader_t& reader, entry_list_t& list);

}  // namespace app
