#pragma once
// The passwords too common to protect anything, shipped as
// "common_passwords.txt" beside the executable and read when a process
// first rates a password: one per line, compared in lower case; blank lines
// and lines starting with "#" are skipped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings/string.h"

namespace app {

class common_passwords_t {
 public:
  static constexpr const char* file_name = "common_passwords.txt";
  // Bounds for a file that is not ours: longer lines are skipped, a larger
  // file is not read.
  static constexpr std::size_t max_word_bytes = 128;
  static constexpr std::size_t max_file_bytes = 1 << 20;

  common_passwords_t() = default;
  // The words of `text`.
  explicit common_passwords_t(std::string_view text);
  // The file at `path`; empty (with a log line) when it is missing, too
  // large or unreadable.
  static common_passwords_t read(const std::string& path);
  // The file beside the running executable.
  static std::string shipped_path();

  bool contains(const base::string_t& password) const;
  std::size_t size() const { return words_.size(); }

 private:
  std::vector<std::string> words_;  // lower case, sorted
};

}  // namespace app
