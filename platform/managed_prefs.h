#pragma once
// Settings that an administrator forces on the program. They live in a
// policy file that only root can write:
//
//   "/etc/<product>/managed.conf" (never moved by KORVANE_ROOT)
//
// UTF-8 text, one "name=value" line per setting, "#" lines are comments and
// blank lines are skipped; name and value are trimmed of blanks, tabs and
// CR, and the value is handed on as written. The file is taken only when it
// is a regular file owned by root and writable by nobody else, in a
// directory that is likewise owned by root and not group- or world-writable;
// otherwise it holds no settings at all.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct managed_pref_t {
  std::string name;
  std::string value;
  // An administrator's value. Everything from the policy file is; a test
  // source may hand in values that are not, which the readers ignore.
  bool forced = true;
};

enum class managed_prefs_status_t {
  ok,
  missing,     // no policy file: no settings, not an error
  untrusted,   // wrong owner or type, or writable by others
  unreadable,  // open or read failed
  too_large,   // larger than k_managed_prefs_max_size
};

inline constexpr std::size_t k_managed_prefs_max_size = 1024 * 1024;

struct managed_prefs_t {
  managed_prefs_status_t status = managed_prefs_status_t::missing;
  std::vector<managed_pref_t> entries;  // in file order
};

// "ok", "missing", "untrusted", "unreadable", "too_large".
const char* managed_prefs_status_name(managed_prefs_status_t status);

// The policy file of a product word.
std::string managed_prefs_path(const std::string& product);

// Reads a policy file; `owner_uid` is the owner it must have (root in the
// program, the test's own user in tests).
managed_prefs_t read_managed_prefs_file(const std::string& path, std::uint32_t owner_uid);

// The product's forced settings: from the installed source when there is
// one, otherwise from its policy file (owned by root).
managed_prefs_t managed_prefs(const std::string& product);

// Test seam: while set, managed_prefs() answers from the function.
using managed_prefs_source_t = std::function<managed_prefs_t(const std::string& product)>;
void set_managed_prefs_source(managed_prefs_source_t source);

}  // namespace platform
