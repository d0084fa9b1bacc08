#include "account/info_text.h"

#include <cstring>
#include <string>

#include "base/containers/array.h"
#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"

namespace account {

namespace {

// Starts an escaped text; inside one "%" "," and ";" are "%25" "%2C" "%3B".
constexpr char escape_mark = '\x1e';

base::string_t to_text(const std::string& text) {
  return base::string_t(base::string_t::native, text.data(),
                        static_cast<std::int64_t>(text.size()));
}

// The text as the record's format writes it: up to its first zero byte.
std::string escaped(const base::string_t& text) {
  const std::string plain(text.c_str());
  if (plain.find_first_of(",;") == std::string::npos &&
      (plain.empty() || plain[0] != escape_mark)) {
    return plain;
  }
  std::string out(1, escape_mark);
  for (const char c : plain) {
    if (c == '%') {
      out += "%25";
    } else if (c == ',') {
      out += "%2C";
    } else if (c == ';') {
      out += "%3B";
    } else {
      out += c;
    }
  }
  return out;
}

base::string_t unescaped(const base::string_t& field) {
  const std::string text(field.c_str(), field.length());
  if (text.empty() || text[0] != escape_mark) return field;
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string code = text.substr(i + 1, 2);
      if (code == "25" || code == "2C" || code == "3B") {
        out += code == "25" ? '%' : code == "2C" ? ',' : ';';
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return to_text(out);
}

bool read_code(const base::string_t& piece, std::uint8_t& code) {
  std::uint32_t value = 0;
  if (!base::try_string_to_uint32(piece, value) || value > 255) return false;
  code = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

base::string_t account_info_text(const account_info_t& info) {
  // Empty elements are dropped on reading, so none is written.
  std::string list;
  for (const base::string_t& element : info.detail_list) {
    const std::string item = escaped(element);
    if (item.empty()) continue;
    if (!list.empty()) list += ';';
    list += item;
  }
  const base::string_t token = info.token.to_hex();
  return base::string_t::format(
      "%d,%lld,%s,%s,%s,%s,%u,%s,%s,%s,%s,%s", static_cast<int>(info.state),
      static_cast<long long>(info.flags), escaped(info.account_name).c_str(),
      escaped(info.first_name).c_str(), escaped(info.surname).c_str(), token.c_str(), 0u, "",
      escaped(info.organization).c_str(), escaped(info.reserved_text).c_str(),
      escaped(info.detail_text).c_str(), list.c_str());
}

bool read_account_info_text(const base::string_t& text, account_info_t& info) {
  base::data::array_t<base::string_t> fields;
  base::split(text, ',', true, fields);
  std::uint8_t state = 0;
  if (fields.empty() || !read_code(fields[0], state)) return false;
  info.state = state;
  if (fields.size() < 2) {
    info = account_info_t();
    return true;
  }
  try {
    info.flags = base::string_to_uint64(fields[1]);
  } catch (const base::exception_t&) {
    return false;
  }
  const std::uint32_t count = fields.size();
  base::string_t* texts[] = {&info.account_name, &info.first_name, &info.surname};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (count <= 2 + i) return true;
    *texts[i] = unescaped(fields[2 + i]);
  }
  if (count <= 5) return true;
  info.token = base::auto_blob_t::from_hex(fields[5]);
  // Fields 7 and 8 are placeholders, both needed for what follows.
  if (count <= 7) return true;
  base::string_t* rest[] = {&info.organization, &info.reserved_text, &info.detail_text};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (count <= 8 + i) return true;
    *rest[i] = unescaped(fields[8 + i]);
  }
  if (count <= 11) return true;
  info.detail_list.clear();
  base::data::array_t<base::string_t> items;
  base::split(fields[11], ';', false, items);
  for (const base::string_t& item : items) info.detail_list.push_back(unescaped(item));
  return true;
}

base::string_t auth_methods_text(const auth_methods_t& methods) {
  std::string text;
  for (const std::uint8_t code : methods) text += std::to_string(code) + ",";
  return to_text(text);
}

bool read_auth_methods_text(const base::string_t& text, auth_methods_t& methods) {
  methods.clear();
  base::data::array_t<base::string_t> pieces;
  base::split(text, ',', false, pieces);
  for (const base::string_t& piece : pieces) {
    std::uint8_t code = 0;
    if (!read_code(piece, code)) return false;
    methods.push_back(code);
  }
  return true;
}

base::string_t oauth_providers_text(const oauth_providers_t& providers) {
  base::string_t text;
  for (std::size_t i = 0; i < providers.size(); ++i) {
    if (i != 0) text += ",";
    text += providers[i];
  }
  return text;
}

void read_oauth_providers_text(const base::string_t& text, oauth_providers_t& providers) {
  providers.clear();
  base::data::array_t<base::string_t> pieces;
  base::split(text, ',', false, pieces);
  for (const base::string_t& piece : pieces) providers.push_back(piece);
}

base::auto_blob_t stored_text_bytes(const base::string_t& text) {
  const std::uint32_t n = text.length();
  base::auto_blob_t bytes(n + 1);
  std::uint8_t* out = bytes.data();
  if (n != 0) std::memcpy(out, text.c_str(), n);
  out[n] = 0;
  return bytes;
}

base::string_t text_of_stored_bytes(const base::auto_blob_t& bytes) {
  if (!bytes.is_valid() || bytes.size() == 0) return base::string_t();
  // The UTF-8 form drops the byte-order mark and the trailing zero byte.
  return base::string_t(base::string_t::utf8, bytes.data(), bytes.size());
}

}  // namespace account
