#pragma once
// A built-in settings text or key list as the configuration layers take it:
// the program's texts name their keys with the prefix "tq", and a custom
// build with a key prefix of its own gets a copy whose keys begin with that
// prefix instead.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/memory/resource.h"

namespace config {

class builtin_text_t {
 public:
  // Every line that begins with "tq." begins with `prefix` and "." in the
  // copy; comments, empty lines and values are kept as they are.
  builtin_text_t(std::string_view text, const char* prefix);
  // The resource points into the object, so it stays where it is made.
  builtin_text_t(const builtin_text_t&) = delete;
  builtin_text_t& operator=(const builtin_text_t&) = delete;

  // One UTF-8 variant.
  const resource_t& resource() const { return resource_; }
  const char* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  std::string text_;
  const char* data_ = nullptr;
  uint32_t size_ = 0;
  resource_t resource_{};
};

}  // namespace config
