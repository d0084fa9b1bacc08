#pragma once
// The user-interface texts shipped with the program: one UTF-8 table per
// language, "<language>.strings" in the strings directory. A table holds
// "key=value" lines; blank lines and lines starting with "#" are skipped,
// key and value are trimmed, and the value may carry the escapes \n, \t,
// \r, \\, \" and \uXXXX. The first line of a key wins; a line with an empty
// value is no entry, so that an untranslated text falls back.
//
// A text is looked up in the language's table, then in the table of each
// shorter form of the language ("pt-br", then "pt"), then in the English
// table; a key no table holds answers with the key itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Where translated texts come from.
class i_string_bundle_t {
 public:
  virtual ~i_string_bundle_t() = default;
  // The text for `key`; the key itself when there is none.
  virtual std::string localized_string(const std::string& key) const = 0;
};

using strings_table_t = std::unordered_map<std::string, std::string>;

// The tables of one language and its fallbacks, read once at construction
// and only read afterwards, so lookups may run on any thread.
class bundle_strings_t final : public i_string_bundle_t {
 public:
  // Tables that are missing or unreadable are left out.
  bundle_strings_t(const std::string& directory, const std::string& language);

  std::string localized_string(const std::string& key) const override;

  // The table names that were found, most preferred first.
  const std::vector<std::string>& loaded_languages() const { return loaded_; }

 private:
  std::vector<strings_table_t> tables_;
  std::vector<std::string> loaded_;
};

// Larger tables are refused rather than read in part.
constexpr std::size_t max_strings_table_size = 4 * 1024 * 1024;

// The environment variable that names the strings directory in place of
// the one next to the executable (tests, development runs).
constexpr const char* strings_dir_variable = "KORVANE_STRINGS_DIR";

// The directory in KORVANE_STRINGS_DIR when it is set and not empty;
// otherwise "strings" beside the running executable; empty when the
// executable's place is unknown.
std::string bundle_strings_directory();

// The table names tried for a language, most preferred first: the
// language in lower case with "-" for "_", each shorter form cut at a "-",
// then "en". A language that is not made of letters, digits, "-" and "_"
// (it comes from a settings file and becomes part of a file name) gives
// only "en".
std::vector<std::string> bundle_language_chain(std::string_view language);

// Adds the entries of one table text to `table` (entries already present
// stay). Gives the number of lines that were neither blank, comments nor
// entries.
std::size_t parse_strings_table(std::string_view text, strings_table_t& table);

}  // namespace platform
