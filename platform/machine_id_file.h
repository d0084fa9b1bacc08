#pragma once
// The machine's stable identifier: the text of /etc/machine-id (the older
// D-Bus copy when that is missing), read through platform::system_path.

#include <string>

namespace platform {

// The identifier's first line without surrounding white space; empty when
// neither file holds one.
std::string machine_id();

}  // namespace platform
