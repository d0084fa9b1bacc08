/*
 * Builds the text that usage events carry and parses braced texts into a map. Pairs come in
 * through from_pairs or add, which treat a repeated key differently: the first keeps the earliest
 * value, the second joins the values with a comma. Because the pairs live in an ordered map, the
 * order of keys in to_text does not depend on the order of insertion.
 */
#include "app/telemetry/usage_payload.h"

#include "base/containers/array.h"
#include "base/strings/text_split.h"

namespace app {
namespace {

// At least two characters: the outer ones (quotes) dropped, escapes resolved.
bool unquote(const base::string_t& piece, base::string_t& out) {
  const base::string_t text = base::trimmed(piece);
  // A single character has no two outer ones to drop and is refused; exactly two give an empty
  // string.
  if (text.length() < 2) return false;
  out = text.substr(1, text.length() - 2).unescaped();
  return true;
}

}  // namespace

usage_payload_t usage_payload_t::from_pairs(const base::string_t& text) {
  usage_payload_t payload;
  base::data::array_t<base::string_t> pieces;
  base::split(base::trimmed(text), ';', false, pieces);
  for (const base::string_t& raw : pieces) {
    const base::string_t piece = base::trimmed(raw);
    base::data::array_t<base::string_t> parts;
    base::split(piece, '=', true, parts);
    if (parts.empty()) continue;
    const base::string_t key = base::trimmed(parts[0]);
    base::string_t value = "ud";
    // Cut from the piece at its first "=" and not taken from parts: "a = b=c" splits into three
    // parts, but its value is "b=c".
    if (parts.size() >= 2) value = base::trimmed(piece.substr(piece.find("=") + 1));
    payload.pairs_.emplace(key, value);  // a present key keeps its first value
  }
  return payload;
}

void usage_payload_t::add(const base::string_t& key, const base::string_t& value) {
  auto [at, inserted] = pairs_.emplace(key, value);
  if (!inserted) at->second = at->second + "," + value;
}

base::string_t usage_payload_t::to_text() const {
  if (pairs_.empty()) return "{}";
  base::string_t text = "{\n";
  bool first = true;
  for (const auto& [key, value] : pairs_) {
    if (!first) text += ",\n";
    first = false;
    text += "\"" + key.escaped() + "\":\"" + value.escaped() + "\"";
  }
  text += "\n}";
  return text;
}

bool read_payload_text(const base::string_t& text,
                       std::map<base::string_t, base::string_t>& pairs) {
  base::string_t body = base::trimmed(text);
  body.replace_char_with_string('\n', "");
  const std::uint32_t open = body.find("{");
  const std::uint32_t close = body.rfind("}");
  // Past this check close is greater than open, so the length below cannot be negative: "{}" has
  // open 0 and close 1, giving length 0, no pieces and a result of true.
  if (open == base::string_t::npos || close == base::string_t::npos || close < open) return false;
  base::data::array_t<base::string_t> pieces;
  base::split(body.substr(open + 1, static_cast<int64_t>(close) - open - 1), ';', false, pieces);
  for (const base::string_t& piece : pieces) {
    base::data::array_t<base::string_t> parts;
    base::split(piece, ':', true, parts);
    base::string_t key, value;
    if (parts.size() < 2 || !unquote(parts[0], key) || !unquote(parts[1], value)) return false;
    // The map is not cleared first, and pairs stored before a bad piece stay in it when the
    // function returns false.
    pairs[key] = value;
  }
  return true;
}

}  // namespace app
