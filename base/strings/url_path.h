#pragma once
// The path of a URL as its segments, joined by a separator on output.

#include "base/containers/array.h"
#include "base/strings/string.h"

namespace base {

class url_path_t {
 public:
  // Splits `text` at the separator's character, dropping empty pieces, so
  // "a//b/", "/a/b" and "a/b" give the same segments. A segment holding a
  // character that has no place in a path throws base::exception_t.
  url_path_t(const string_t& separator, const string_t& text);

  void set_separator(const string_t& separator) { separator_ = separator; }
  // The separator before each segment, or the separator alone.
  string_t to_string() const;

  const data::array_t<string_t>& segments() const { return segments_; }

 private:
  data::array_t<string_t> segments_;
  string_t separator_;
};

// "\\" for true, else "/".
const string_t& url_path_separator(bool backslash);

}  // namespace base
