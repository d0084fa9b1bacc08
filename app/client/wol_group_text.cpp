#include "app/client/wol_group_text.h"

#include <string>

#include "base/strings/text_number.h"

namespace app {

base::string_t wol_group_text(const std::vector<std::uint32_t>& ids) {
  base::string_t text;
  for (const std::uint32_t id : ids) text.append_joined(base::string_t::format("%u", id), ";");
  return text;
}

bool read_wol_group_text(const base::string_t& text, std::vector<std::uint32_t>& ids) {
  const std::string all(text.c_str(), text.length());
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) {
      std::uint32_t id = 0;
      if (!base::try_string_to_uint32(base::string_t(all.substr(start, end - start).c_str()), id))
        return false;
      ids.push_back(id);
    }
    start = end + 1;
  }
  return true;
}

}  // namespace app
