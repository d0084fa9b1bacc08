#include "platform/machine_id_file.h"

#include "platform/paths.h"
#include "platform/small_file.h"
#include "platform/trim.h"

namespace platform {

std::string machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::optional<std::string> text = read_small_file(system_path(path), 4096);
    if (!text) continue;
    const std::string_view line = std::string_view(*text).substr(0, text->find('\n'));
    const std::string_view id = trim_blanks(line);
    if (!id.empty()) return std::string(id);
  }
  return {};
}

}  // namespace platform
