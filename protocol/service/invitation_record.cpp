#include "protocol/service/invitation_record.h"

#include <string>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/strings/text_number.h"
#include "base/time/time_values.h"
#include "protocol/service/field_escape.h"

namespace app {
namespace {

base::string_t text_of(const std::string& s) {
  return base::string_t(base::string_t::native, s.data(), static_cast<std::int64_t>(s.size()));
}

// Only texts that would not read back are escaped.
std::string field_text(const base::string_t& text) {
  const std::string in = text.c_str();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == ',' || in[i] == ';' || list_field_escape_at(in, i)) return escape_list_field(in);
  }
  return in;
}

// strtoull base 10 without its sign and space handling: leading digits,
// saturating.
std::uint64_t leading_decimal(const std::string& in) {
  std::uint64_t value = 0;
  for (const char c : in) {
    if (c < '0' || c > '9') break;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    pieces.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
    if (end == std::string::npos) return pieces;
    begin = end + 1;
  }
}

}  // namespace

void invitation_t::ensure_token() const {
  if (!token.is_valid() || token.size() == 0) token = base::random_blob(token_size);
}

bool invitation_t::expired() const { return expired(base::wall_clock_us()); }

bool invitation_t::has_token(const base::auto_blob_t& other) const {
  ensure_token();
  if (!other.is_valid() || other.size() != token.size()) return false;
  unsigned char differ = 0;
  for (std::uint32_t i = 0; i < token.size(); ++i) differ |= token.data()[i] ^ other.data()[i];
  return differ == 0;
}

base::string_t invitation_t::to_text() const {
  ensure_token();
  const base::string_t hex = token.to_hex();
  const base::string_t when = base::string_t::format("%llu", static_cast<unsigned long long>(time));
  return base::string_t::format("%s,%u,%s,%s,%s", hex.c_str(), client_id, field_text(alias).c_str(),
                                field_text(name).c_str(), when.c_str());
}

invitation_t invitation_t::from_text(const base::string_t& text) {
  invitation_t record;
  const std::vector<std::string> fields = split(text.c_str(), ',');
  if (!fields[0].empty()) record.token = base::auto_blob_t::from_hex(text_of(fields[0]));
  if (fields.size() > 1) {
    std::uint32_t id = 0;
    if (base::try_string_to_uint32(text_of(fields[1]), id)) record.client_id = id;
  }
  if (fields.size() > 2) record.alias = text_of(unescape_list_field(fields[2]));
  if (fields.size() > 3) record.name = text_of(unescape_list_field(fields[3]));
  if (fields.size() > 4) record.time = leading_decimal(fields[4]);
  return record;
}

base::string_t invitation_t::to_log_text() const {
  ensure_token();
  const base::string_t digest = base::sha256(token.data(), token.size()).to_hex();
  const std::string shown = std::string(digest.c_str()).substr(0, 12);
  return base::string_t::format("client ID: %u, alias: %s, name: %s, token digest: %s", client_id,
                                alias.c_str(), name.c_str(), shown.c_str());
}

base::string_t invitation_t::display_text() const {
  if (!name.empty()) return name;
  if (!alias.empty()) return alias;
  return base::string_t::format("%u", client_id);
}

base::string_t invitation_list_text(const invitation_list_t& list) {
  std::string out;
  for (const invitation_t& record : list) {
    if (!out.empty()) out += ';';
    out += record.to_text().c_str();
  }
  return text_of(out);
}

invitation_list_t invitation_list_from_text(const base::string_t& text) {
  invitation_list_t list;
  for (const std::string& piece : split(text.c_str(), ';')) {
    if (!piece.empty()) list.push_back(invitation_t::from_text(text_of(piece)));
  }
  return list;
}

}  // namespace app
