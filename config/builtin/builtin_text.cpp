#include "config/builtin/builtin_text.h"

#include <cstring>

namespace config {

namespace {

constexpr std::string_view k_builtin_prefix = "tq.";

}  // namespace

builtin_text_t::builtin_text_t(std::string_view text, const char* prefix) {
  const bool rewrite = prefix != nullptr && std::strcmp(prefix, "tq") != 0;
  if (!rewrite) {
    text_.assign(text);
  } else {
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      end = end == std::string_view::npos ? text.size() : end + 1;
      std::string_view line = text.substr(begin, end - begin);
      if (line.substr(0, k_builtin_prefix.size()) == k_builtin_prefix) {
        text_ += prefix;
        text_ += '.';
        line.remove_prefix(k_builtin_prefix.size());
      }
      text_ += line;
      begin = end;
    }
  }
  data_ = text_.data();
  size_ = static_cast<uint32_t>(text_.size());
  resource_ = resource_t{1, &size_, &data_};
}

}  // namespace config
