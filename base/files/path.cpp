#include "base/files/path.h"

#include "base/files/fs.h"

namespace base {

path_t& path_t::append(const string_t& component) {
  const bool ends_with_slash = !text_.empty() && text_.c_str()[text_.length() - 1] == '/';
  const bool starts_with_slash = !component.empty() && component.c_str()[0] == '/';
  if (ends_with_slash && starts_with_slash) {
    text_ += component.substr(1, -1);
  } else if (ends_with_slash || starts_with_slash) {
    text_ += component;
  } else {
    text_ += string_t("/");
    text_ += component;
  }
  return *this;
}

io_result_t path_t::create_directories() const { return make_directories(text_); }

}  // namespace base
