#include "protocol/session/bandwidth_limit.h"

#include "base/containers/array.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"

namespace app {
namespace {

// The number after `key` when `piece` is the key followed by digits.
bool value_of(const base::string_t& piece, const char* key, std::uint32_t& value) {
  const base::string_t prefix(key);
  if (piece.find(prefix) != 0) return false;
  const base::string_t rest = piece.substr(prefix.length());
  return !rest.empty() && rest.at(0) != '#' && base::try_string_to_uint32(rest, value);
}

}  // namespace

bool parse_bandwidth_limit(const base::string_t& text, std::uint32_t& enable_bandwidth_limit,
                           std::uint32_t& limit_after) {
  base::data::array_t<base::string_t> pieces;
  base::split(text, ',', false, pieces);
  bool has_enable = false;
  bool has_limit = false;
  std::uint32_t enable = 0;
  std::uint32_t limit = 0;
  for (const base::string_t& raw : pieces) {
    const base::string_t piece = base::trimmed(raw);
    if (value_of(piece, "enable_bandwidth_limit=", enable)) {
      has_enable = true;
    } else if (value_of(piece, "limit_after=", limit)) {
      has_limit = true;
    }
  }
  if (!has_enable || !has_limit) return false;
  enable_bandwidth_limit = enable;
  limit_after = limit;
  return true;
}

}  // namespace app
