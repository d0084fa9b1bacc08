#include "filetransfer/endpoint_paths.h"

#include "config/locations/data_locations_paths.h"
#include "filetransfer/entries.h"

namespace app {

bool is_single_name(const base::string_t& name) {
  if (name.empty() || has_inner_nul(name)) return false;
  const char* text = name.c_str();
  for (std::uint32_t i = 0; i < name.length(); ++i) {
    if (text[i] == '/' || text[i] == '\0') return false;
  }
  return !(name.length() == 1 && text[0] == '.') &&
         !(name.length() == 2 && text[0] == '.' && text[1] == '.');
}

base::string_t change_dir_text(const base::string_t& path, const base::string_t& home) {
  base::string_t text = path;
  if (text.length() >= 2 && text.c_str()[0] == '/' && text.c_str()[1] == '/') return text;
  // A "\" is a character of a Linux name; a peer whose system separates
  // with it had its names read with "/" already.
  trim_path(text);
  if (text.empty() || text.c_str()[0] != '~') return text;
  if (text.length() == 1) return home;
  if (text.c_str()[1] != '/') return text;
  return home + text.substr(1);
}

}  // namespace app
