#pragma once
// The machine's host name as the system reports it (gethostname).

#include <optional>
#include <string>

namespace platform {

// The full host name, possibly with a domain part; empty when the system does
// not answer.
std::string host_name();

// Test seam: while set, host_name() answers with this text.
void set_host_name_override(std::optional<std::string> name);

}  // namespace platform
