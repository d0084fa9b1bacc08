#pragma once
// A fixture tree on disk and the names of entry lists, for the reader,
// walker and worker tests.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "filetransfer/entries.h"

namespace app::test {

inline void make_file(const std::string& path, std::size_t bytes = 1) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

inline void make_dir(const std::string& path) { ::mkdir(path.c_str(), 0755); }

inline std::vector<std::string> names_of(const entry_list_t& list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const file_info_t& entry : *list) out.emplace_back(entry.name.c_str());
  return out;
}

inline name_list_t name_list(const std::vector<std::string>& names) {
  name_list_t out = make_name_list();
  for (const std::string& name : names) out->push_back(base::string_t(name.c_str()));
  return out;
}

}  // namespace app::test
