#pragma once
// Helpers shared by the fuzz targets: a check that stays on in every build
// type, the input bytes as the core's text and blob types, and a scratch
// directory for targets that read files.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/memory/blob.h"
#include "base/strings/string.h"

// A broken property is a finding: libFuzzer saves the input on abort.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

// Inputs beyond this add nothing but time.
constexpr size_t max_input = 64 * 1024;

inline base::string_t text_of(const uint8_t* data, size_t size) {
  return base::string_t(base::string_t::native, data, static_cast<int64_t>(size));
}

inline base::auto_blob_t blob_of(const uint8_t* data, size_t size) {
  return base::auto_blob_t(data, static_cast<uint32_t>(size));
}

inline void remove_scratch_directory();

// A directory of the process's own under TMPDIR (else /tmp), made on first
// use and removed with its content when the process exits.
inline const std::string& scratch_directory() {
  // Never destroyed: the exit handler still needs it.
  static const std::string* path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvane-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    std::atexit(remove_scratch_directory);
    return new std::string(pattern);
  }();
  return *path;
}

inline void remove_scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory(), ignored);
}

// Replaces the file's content with the bytes (owner-only).
inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
  ::close(fd);
}

}  // namespace fuzz
