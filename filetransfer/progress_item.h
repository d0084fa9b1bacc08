#pragma once
// One file of a file report (started, cancelled, aborted, finished): its
// name and how far it got, for the file-transfer trace.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

class file_progress_item_t : public base::acquirable_t {
 public:
  file_progress_item_t() = default;
  file_progress_item_t(const base::string_t& item_name, std::uint64_t total_bytes,
                       std::uint64_t done_bytes)
      : name(item_name), total(total_bytes), done(done_bytes) {}

  // "'name' (~done out of total)", both sizes in "B" units.
  base::string_t text() const;

  void write(base::prot::data_writer_t& writer) const;
  // False, with the item untouched, when the bytes end early or the name
  // holds a NUL.
  bool read(base::prot::data_reader_t& reader);

  base::string_t name;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
};

using file_progress_ref_t = base::auto_acquire_t<file_progress_item_t>;

}  // namespace app
