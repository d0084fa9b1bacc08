#include "platform/input/keyboard_layout.h"

#include <vector>

namespace platform {

namespace {

std::string nth_field(const std::string& list, int index) {
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t comma = list.find(',', begin);
    if (comma == std::string::npos) return {};
    begin = comma + 1;
  }
  const std::size_t end = list.find(',', begin);
  return list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int field_count(const std::string& list) {
  int count = 1;
  for (char c : list) count += c == ',' ? 1 : 0;
  return count;
}

}  // namespace

keyboard_layout_t parse_xkb_rules_names(std::string_view data, int group) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (parts.size() < 5 && begin < data.size()) {
    std::size_t end = data.find('\0', begin);
    if (end == std::string_view::npos) end = data.size();
    parts.emplace_back(data.substr(begin, end - begin));
    begin = end + 1;
  }
  parts.resize(5);
  keyboard_layout_t layout{parts[0], parts[1], parts[2], parts[3], parts[4], {}, {}};
  if (group < 0 || group >= field_count(layout.layouts)) group = 0;
  layout.layout = nth_field(layout.layouts, group);
  layout.variant = nth_field(layout.variants, group);
  return layout;
}

}  // namespace platform
