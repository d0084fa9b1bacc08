#pragma once
// The program's English table for a test's texts, so that pictures show
// the program's own words. KORVANE_RESOURCES_DIR is the test binary's.

#include <fstream>
#include <map>
#include <string>

namespace ui::testing {

inline std::map<std::string, std::string> english_table() {
  std::map<std::string, std::string> table;
  std::ifstream in(KORVANE_RESOURCES_DIR "/strings/en.strings");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    table[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return table;
}

}  // namespace ui::testing
