#include "base/strings/text_buffer.h"

#include <cstdlib>
#include <new>

#include "base/error/exception.h"

#include "base/strings/string.h"

namespace base {

char_buffer_t::char_buffer_t(const string_t& text)
    : data_(const_cast<char*>(text.c_str())), length_(text.length()), owned_(false) {}

char_buffer_t::~char_buffer_t() {
  if (owned_) std::free(data_);
}

wchar_buffer_t::wchar_buffer_t(const string_t& text) {
  std::mbstate_t state{};
  const char* source = text.c_str();
  size_t count = std::mbsrtowcs(nullptr, &source, 0, &state);
  if (count == static_cast<size_t>(-1)) count = 0;
  data_ = static_cast<wchar_t*>(std::malloc((count + 1) * sizeof(wchar_t)));
  if (data_ == nullptr) throw out_of_memory_exception_t();
  owned_ = true;
  if (count > 0) {
    state = std::mbstate_t{};
    source = text.c_str();
    std::mbsrtowcs(data_, &source, count, &state);
  }
  data_[count] = L'\0';
  length_ = static_cast<uint32_t>(count);
}

wchar_buffer_t::wchar_buffer_t(wchar_buffer_t&& other) noexcept
    : data_(other.data_), length_(other.length_), owned_(other.owned_) {
  other.data_ = nullptr;
  other.length_ = 0;
  other.owned_ = false;
}

wchar_buffer_t::~wchar_buffer_t() {
  if (owned_) std::free(data_);
}

wchar_buffer_t to_wide(const string_t& text) { return wchar_buffer_t(text); }

}  // namespace base
