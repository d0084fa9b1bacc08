#pragma once
// The text form of settings shared by the built-in texts, the settings files
// and the custom-build sections, and the reading and writing of one open
// settings file. A settings file is UTF-8, one "key=value" line per setting
// ending in LF, keys in ascending byte order, values backslash-escaped.

#include <cstdint>

#include "base/files/file.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_layer.h"

namespace config {

// Larger files are refused rather than read as if empty: the next write
// would otherwise drop every key.
inline constexpr uint64_t k_settings_file_max_size = 64ull * 1024 * 1024;

// Owner-only: the files hold keys, password hashes and tokens.
inline constexpr int k_settings_file_mode = 0600;

// Adds the settings of `length` bytes of text to `table` (which is not
// cleared): "#" lines are comments, the first "=" splits key and value, both
// are trimmed and the value unescaped; a later line replaces an earlier
// value of the same key; a line without "=" is logged and skipped.
void parse_settings_text(const char* text, uint32_t length, config_table_t& table,
                         base::logger_t& logger);

// The whole file content for `table`: "%s=%s\n" lines in strcmp order of
// the keys, values escaped.
base::string_t format_settings_text(const config_table_t& table);

// Reads the whole open file into `table` (cleared first). False, `table`
// then unspecified, when the file could not be read completely or is larger
// than k_settings_file_max_size.
bool read_settings_file(base::file_t& file, config_table_t& table, base::logger_t& logger);

// Replaces the content of the open and locked settings file with `table`:
// an empty table truncates it; otherwise the text goes to the path plus
// ".new", is synced and renamed over the file, and the directory is synced.
bool write_settings_file(base::file_t& file, const config_table_t& table, base::logger_t& logger);

// False (logged) when the directory of `path` can be written by every user,
// which would let anyone replace the file.
bool settings_directory_is_safe(const base::string_t& path, base::logger_t& logger);

}  // namespace config
