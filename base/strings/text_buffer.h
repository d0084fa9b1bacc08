#pragma once
// Buffers that hand text to system interfaces: a narrow view of a string and
// an owned wide copy converted in the current locale.

#include <cstdint>
#include <cwchar>

namespace base {

class string_t;

class char_buffer_t {
 public:
  // Views the string's buffer; the string must outlive the buffer.
  explicit char_buffer_t(const string_t& text);
  ~char_buffer_t();
  char_buffer_t(const char_buffer_t&) = delete;
  char_buffer_t& operator=(const char_buffer_t&) = delete;

  const char* data() const { return data_; }
  uint32_t length() const { return length_; }

 private:
  char* data_;
  uint32_t length_;
  bool owned_;
};

class wchar_buffer_t {
 public:
  // An owned, terminated wide copy of the string (multibyte-to-wide in the
  // current locale); text the locale cannot convert gives an empty copy.
  explicit wchar_buffer_t(const string_t& text);
  ~wchar_buffer_t();
  wchar_buffer_t(wchar_buffer_t&& other) noexcept;
  wchar_buffer_t(const wchar_buffer_t&) = delete;
  wchar_buffer_t& operator=(const wchar_buffer_t&) = delete;

  const wchar_t* data() const { return data_; }
  uint32_t length() const { return length_; }

 private:
  wchar_t* data_ = nullptr;
  uint32_t length_ = 0;
  bool owned_ = false;
};

// The owned wide copy of a string.
wchar_buffer_t to_wide(const string_t& text);

}  // namespace base
