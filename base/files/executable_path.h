#pragma once
// Where the running executable lies: the backend launcher starts another
// instance from it, the updater replaces and restarts it.

#include "base/strings/string.h"

namespace base {

class executable_path_t {
 public:
  // The running executable. A path that cannot be found, read or executed
  // leaves no sound way on and ends the process through the explode log.
  executable_path_t();
  // Splits a given path the same way (for tools and tests).
  explicit executable_path_t(const string_t& path);

  // Up to, not including, the last "/" or "\"; the whole path without one.
  const string_t& directory() const { return directory_; }
  // After the last separator; the whole path without one.
  const string_t& file_name() const { return file_name_; }
  const string_t& path() const { return path_; }

 private:
  void split();

  string_t directory_;
  string_t file_name_;
  string_t path_;
};

}  // namespace base
