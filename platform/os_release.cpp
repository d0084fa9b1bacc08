#include "platform/os_release.h"

#include "platform/paths.h"
#include "platform/small_file.h"
#include "platform/trim.h"

namespace platform {

namespace {

std::string unquote(std::string_view value) {
  value = trim_blanks(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      result += value[i];
    }
    return result;
  }
  return std::string(value);
}

}  // namespace

os_release_t parse_os_release(std::string_view text) {
  os_release_t release;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_blanks(text.substr(begin, end - begin));
    begin = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "NAME") {
      release.name = unquote(value);
    } else if (key == "PRETTY_NAME") {
      release.pretty_name = unquote(value);
    } else if (key == "VERSION_ID") {
      release.version_id = unquote(value);
    }
  }
  return release;
}

os_release_t os_release() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (const std::optional<std::string> text = read_small_file(system_path(path))) {
      return parse_os_release(*text);
    }
  }
  return {};
}

}  // namespace platform
