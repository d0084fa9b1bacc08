#pragma once
// The distribution's description from os-release: /etc/os-release, else
// /usr/lib/os-release, read directly (no helper program, no PATH lookup).

#include <string>
#include <string_view>

namespace platform {

struct os_release_t {
  std::string name;         // NAME, e.g. "Debian GNU/Linux"
  std::string pretty_name;  // PRETTY_NAME, e.g. "Debian GNU/Linux 12 (bookworm)"
  std::string version_id;   // VERSION_ID, e.g. "12"
};

// Empty fields when neither file exists or a key is missing.
os_release_t os_release();

// The keys of one os-release text; values may be quoted with ' or " and
// use backslash escapes inside double quotes.
os_release_t parse_os_release(std::string_view text);

}  // namespace platform
