#pragma once
// A path value that grows by components and can create itself.

#include "base/error/io_result.h"
#include "base/strings/string.h"

namespace base {

class path_t {
 public:
  path_t() = default;
  explicit path_t(const string_t& text) : text_(text) {}

  const string_t& str() const { return text_; }

  // Adds one component with exactly one "/" before it; an empty path becomes
  // "/" and the component.
  path_t& append(const string_t& component);
  // make_directories of the text (mode 0700).
  io_result_t create_directories() const;

 private:
  string_t text_;
};

}  // namespace base
