#pragma once
// The script the controlling side's frontend runs when a session's tunnels
// start: whether it is on, its text, whether it runs in a terminal, and the
// peer whose settings it came from.

#include <cstdint>

#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

struct startup_script_config_t {
  bool enabled = false;
  base::string_t script;
  bool in_terminal = false;
  std::uint32_t peer_id = 0;
  base::string_t alias;

  // The user's frontend runs it, never the service.
  bool run_in_service() const { return false; }

  // bool enabled; when enabled, str script and bool in_terminal.
  void write(base::prot::data_writer_t& writer) const;
  // The same; false when the reader failed.
  bool read(base::prot::data_reader_t& reader);
};
