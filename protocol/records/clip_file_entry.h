#pragma once
// One entry of a clipboard file list: the path relative to what was copied,
// its size and flags, and an extension of three values that travels after
// all entries.

#include <cstdint>

#include "base/containers/array.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

struct clip_file_entry_t {
  enum flag_t : std::uint32_t { flag_directory = 2, flag_hidden = 16 };

  base::string_t path;
  std::uint64_t size = 0;
  std::uint32_t flags = 0;
  // Local only: where the top-level path's last separator was; -1 for none.
  std::int32_t separator_index = -1;
  std::uint64_t extension[3] = {};

  // str path, u64 size, u32 flags.
  void write_entry(base::prot::data_writer_t& writer) const;
  void read_entry(base::prot::data_reader_t& reader);
  // 3 x u64.
  void write_extension(base::prot::data_writer_t& writer) const;
  void read_extension(base::prot::data_reader_t& reader);
};

// Shared between the packet and its sender.
using clip_file_list_t = base::make_acquirable_t<base::data::array_t<clip_file_entry_t>>;

}  // namespace app
