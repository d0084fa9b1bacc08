#include "app/settings/bandwidth_limit.h"

#include "base/containers/array.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"

namespace app {

namespace {

constexpr std::uint32_t unset = 0xFFFFFFFFu;
constexpr const char* enable_key = "enable_bandwidth_limit=";
constexpr const char* limit_key = "limit_after=";

bool starts_with(const base::string_t& text, const char* prefix) { return text.find(prefix) == 0; }

}  // namespace

bool parse_bandwidth_limit(const base::string_t& text, std::uint32_t& enable,
                           std::uint32_t& limit_after) {
  if (text.find(enable_key) == base::string_t::npos ||
      text.find(limit_key) == base::string_t::npos) {
    return false;
  }
  base::data::array_t<base::string_t> pieces;
  base::split(text, ',', false, pieces);
  if (pieces.size() != 2) return false;
  enable = unset;
  limit_after = unset;
  for (const base::string_t& piece : pieces) {
    std::uint32_t* target = nullptr;
    if (starts_with(piece, enable_key)) {
      target = &enable;
    } else if (starts_with(piece, limit_key)) {
      target = &limit_after;
    } else {
      continue;
    }
    const base::string_t number = piece.substr(piece.find("=") + 1);
    if (!base::try_string_to_uint32(number, *target)) return false;
  }
  return enable != unset && limit_after != unset;
}

}  // namespace app
