#include "platform/bundle_strings.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/executable.h"
#include "platform/small_file.h"
#include "platform/text/text_codes.h"
#include "platform/trim.h"

namespace platform {

namespace {

constexpr const char* development_language = "en";

// The code unit of exactly four hex digits at `text[at]`, or -1.
long hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    int digit = hex_digit_value(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

constexpr uint32_t replacement_character = 0xFFFD;

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      ++i;
      continue;
    }
    char letter = text[i + 1];
    i += 2;
    switch (letter) {
      case 'n':
        out += '\n';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'r':
        out += '\r';
        continue;
      case '\\':
        out += '\\';
        continue;
      case '"':
        out += '"';
        continue;
      case 'u':
        break;
      default:
        // Unknown escapes stay as written.
        out += '\\';
        out += letter;
        continue;
    }
    long unit = hex4(text, i);
    if (unit < 0) {
      out += "\\u";
      continue;
    }
    i += 4;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate makes a character only with the low one after it.
      long low =
          (i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') ? hex4(text, i + 2) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        i += 6;
      } else {
        cp = replacement_character;
      }
    } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) {
      // A NUL would cut the text short wherever it is used as C text.
      cp = replacement_character;
    }
    append_utf8(out, cp);
  }
  return out;
}

bool is_language_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::optional<std::string> read_table(const std::string& path) {
  // One byte more than allowed tells an oversized file from one that fits.
  std::optional<std::string> text = read_small_file(path, max_strings_table_size + 1);
  if (text && text->size() > max_strings_table_size) return std::nullopt;
  return text;
}

}  // namespace

std::size_t parse_strings_table(std::string_view text, strings_table_t& table) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t malformed = 0;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    line = trim_blanks(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      ++malformed;
      continue;
    }
    std::string key(trim_blanks(line.substr(0, equals)));
    if (key.empty()) {
      ++malformed;
      continue;
    }
    std::string_view value = trim_blanks(line.substr(equals + 1));
    // An entry left empty lets the next table answer.
    if (value.empty()) continue;
    table.try_emplace(std::move(key), unescape(value));
  }
  return malformed;
}

std::vector<std::string> bundle_language_chain(std::string_view language) {
  std::vector<std::string> chain;
  bool usable = !language.empty();
  for (char c : language) usable = usable && is_language_character(c);
  if (usable) {
    std::string name;
    for (char c : language) {
      if (c == '_') c = '-';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      name += c;
    }
    while (!name.empty()) {
      if (name.back() != '-') chain.push_back(name);
      std::size_t dash = name.rfind('-');
      name.resize(dash == std::string::npos ? 0 : dash);
    }
  }
  bool has_development = false;
  for (const std::string& name : chain) has_development = has_development || name == "en";
  if (!has_development) chain.push_back(development_language);
  return chain;
}

std::string bundle_strings_directory() {
  const char* configured = std::getenv(strings_dir_variable);
  if (configured != nullptr && *configured != '\0') return configured;
  std::string executable = executable_path();
  std::size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return std::string();
  return executable.substr(0, slash + 1) + "strings";
}

bundle_strings_t::bundle_strings_t(const std::string& directory, const std::string& language) {
  if (directory.empty()) return;
  for (const std::string& name : bundle_language_chain(language)) {
    std::optional<std::string> text = read_table(directory + "/" + name + ".strings");
    if (!text) continue;
    strings_table_t table;
    parse_strings_table(*text, table);
    tables_.push_back(std::move(table));
    loaded_.push_back(name);
  }
}

std::string bundle_strings_t::localized_string(const std::string& key) const {
  for (const strings_table_t& table : tables_) {
    auto found = table.find(key);
    if (found != table.end()) return found->second;
  }
  return key;
}

}  // namespace platform
