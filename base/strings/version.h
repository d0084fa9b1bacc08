#pragma once
// The program's version: numbers, build stamp and source identity, with a
// text form and an order used by the update check.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

struct version_t {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint64_t build = 0;              // yyyymmddhhmmss
  const char* revision = nullptr;  // static text, not owned
  const char* branch = nullptr;
  const char* extra_text = nullptr;
  const char* suffix = "";  // appended to the number in the text form; may be null

  version_t() = default;
  // major << 32 | minor << 16 | patch, 16 bits each.
  explicit version_t(uint64_t packed);
  version_t(uint32_t major, uint32_t minor, uint32_t patch, uint64_t build, const char* revision,
            const char* branch, const char* extra_text, const char* suffix);

  uint64_t packed() const;
  bool is_zero() const { return major == 0 && minor == 0 && patch == 0; }

  // "major.minor.patch" followed by the suffix.
  string_t to_string() const;

  // True when this version is newer than `other` (major, then minor, then patch).
  bool compare(const version_t& other) const;
};

// Stores the program's version; only the first call with a non-zero number
// takes effect.
void set_program_version(const version_t& version);
const version_t& program_version();

}  // namespace base
