// printf-style formatting with the program's "%S" convention: "%S" is a
// narrow text argument exactly like "%s".

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "base/strings/string.h"

namespace base {
namespace {

// Flags, widths, precisions and length modifiers keep a conversion open, so
// that "%-*S" is rewritten as well as "%S".
template <typename C>
bool keeps_conversion_open(C c) {
  switch (c) {
    case '$':
    case '-':
    case '.':
    case 'h':
    case 'l':
    case '*':
    case '+':
    case ' ':
    case '#':
    case '\'':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

template <typename C>
void rewrite(C* format) {
  bool open = false;
  for (C* p = format; *p; ++p) {
    if (!open) {
      open = *p == '%';
    } else if (!keeps_conversion_open(*p)) {
      // Anything else ends the conversion; "%%" thus leaves a following 'S'
      // as plain text.
      if (*p == 'S') *p = 's';
      open = false;
    }
  }
}

// A writable copy of a format, on the stack when it is short.
template <typename C>
class format_copy_t {
 public:
  explicit format_copy_t(const C* format) {
    size_t n = 0;
    while (format[n]) ++n;
    C* target = local_;
    if (n >= sizeof(local_) / sizeof(C)) {
      heap_.reset(new C[n + 1]);
      target = heap_.get();
    }
    std::memcpy(target, format, (n + 1) * sizeof(C));
    rewrite(target);
    text_ = target;
  }
  const C* get() const { return text_; }

 private:
  C local_[256];
  std::unique_ptr<C[]> heap_;
  const C* text_ = nullptr;
};

// The first attempt writes into 1024 bytes; the largest buffer tried holds
// 1024 * 2^15 bytes, and the size handed to the formatter is always one less
// than the buffer.
constexpr size_t first_buffer = 1024;
constexpr size_t largest_buffer = first_buffer << 15;

// Wide formatting cannot report the size it needs, so it doubles 8 times.
constexpr size_t first_wide_buffer = 1024;
constexpr int wide_attempts = 8;

}  // namespace

void string_t::rewrite_percent_S(char* format) {
  if (format) rewrite(format);
}

void string_t::rewrite_percent_S(wchar_t* format) {
  if (format) rewrite(format);
}

string_t string_t::format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  string_t result = format_v(format, args);
  va_end(args);
  return result;
}

string_t string_t::format_v(const char* format, va_list args) {
  if (!format) return string_t();
  format_copy_t<char> fmt(format);
  char local[first_buffer];
  va_list attempt;
  va_copy(attempt, args);
  int n = std::vsnprintf(local, first_buffer - 1, fmt.get(), attempt);
  va_end(attempt);
  if (n < 0) return string_t();
  if (static_cast<size_t>(n) < first_buffer - 1) return string_t(local);
  // vsnprintf reports the size it needs, so one more attempt with a buffer of
  // that size does what doubling would, within the same limit.
  if (static_cast<size_t>(n) >= largest_buffer - 1) return string_t();
  std::unique_ptr<char[]> heap(new char[static_cast<size_t>(n) + 1]);
  va_copy(attempt, args);
  int m = std::vsnprintf(heap.get(), static_cast<size_t>(n) + 1, fmt.get(), attempt);
  va_end(attempt);
  if (m != n) return string_t();
  return string_t(heap.get());
}

string_t string_t::format_wide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  string_t result = format_wide_v(format, args);
  va_end(args);
  return result;
}

string_t string_t::format_wide_v(const wchar_t* format, va_list args) {
  if (!format) return string_t();
  format_copy_t<wchar_t> fmt(format);
  std::unique_ptr<wchar_t[]> heap;
  wchar_t local[first_wide_buffer];
  wchar_t* buffer = local;
  size_t size = first_wide_buffer;
  for (int i = 0; i < wide_attempts; ++i) {
    if (i > 0) {
      size *= 2;
      heap.reset(new wchar_t[size]);
      buffer = heap.get();
    }
    va_list attempt;
    va_copy(attempt, args);
    int n = std::vswprintf(buffer, size - 1, fmt.get(), attempt);
    va_end(attempt);
    if (n >= 0) return string_t(wide, buffer, -1);
  }
  return string_t();
}

}  // namespace base
