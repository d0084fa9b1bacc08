/*
 * Converts, prints and orders version numbers, and keeps the one process-wide version behind a
 * setter and a getter. Storing it takes no lock, so it must happen before other threads read it.
 */
#include "base/strings/version.h"

#include <tuple>

namespace base {

namespace {

// Built on first use, so it is ready even for callers that run during static initialisation.
version_t& stored_version() {
  static version_t version;
  return version;
}

}  // namespace

version_t::version_t(uint64_t packed)
    : major(static_cast<uint32_t>((packed >> 32) & 0xFFFF)),
      minor(static_cast<uint32_t>((packed >> 16) & 0xFFFF)),
      patch(static_cast<uint32_t>(packed & 0xFFFF)) {}

version_t::version_t(uint32_t major, uint32_t minor, uint32_t patch, uint64_t build,
                     const char* revision, const char* branch, const char* extra_text,
                     const char* suffix)
    : major(major),
      minor(minor),
      patch(patch),
      build(build),
      revision(revision),
      branch(branch),
      extra_text(extra_text),
      suffix(suffix) {}

// The fields are not masked: minor and patch must fit 16 bits for the value to unpack again.
uint64_t version_t::packed() const {
  return static_cast<uint64_t>(major) << 32 | static_cast<uint64_t>(minor) << 16 | patch;
}

string_t version_t::to_string() const {
  return string_t::format("%u.%u.%u%s", major, minor, patch, suffix ? suffix : "");
}

bool version_t::compare(const version_t& other) const {
  // Field by field, so a minor or patch above 16 bits cannot spill into the
  // field above it as it would in the packed form.
  return std::tie(major, minor, patch) > std::tie(other.major, other.minor, other.patch);
}

void set_program_version(const version_t& version) {
  version_t& stored = stored_version();
  // Copies the pointers, not their texts, which must outlive the program's use of them.
  if (stored.is_zero()) stored = version;
}

const version_t& program_version() { return stored_version(); }

}  // namespace base
