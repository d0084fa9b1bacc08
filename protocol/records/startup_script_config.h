#pragma once
// The script a tunnel session runs when it starts: whether it is on, its
// text and a flag.

#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

struct startup_script_config_t {
  bool enabled = false;
  base::string_t script;
  bool flag = false;

  // bool enabled; when enabled, str script and bool flag.
  void write(base::prot::data_writer_t& writer) const;
  // The same; false when the reader failed.
  bool read(base::prot::data_reader_t& reader);
};
