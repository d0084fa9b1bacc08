#pragma once
// The core's text type: a byte length and a NUL-terminated heap array of
// UTF-8 text. Every copy allocates exactly length + 1 bytes; there is no
// spare capacity, so appending always reallocates.

#include <cstdarg>
#include <cstdint>
#include <iosfwd>

#include "base/strings/format_attribute.h"

namespace base {

class auto_blob_t;

class string_t {
 public:
  // Text encodings for construction, assignment and export.
  enum encoding_t : int32_t {
    native = 0,  // narrow text in the process locale (UTF-8 in practice)
    wide = 1,    // wchar_t text; lengths count bytes
    utf8 = 2,    // UTF-8; a leading byte-order mark is dropped on input
  };

  // Search result for "not found".
  static constexpr uint32_t npos = 0xFFFFFFFFu;

  string_t();
  // A null pointer gives the empty string.
  string_t(const char* text);  // NOLINT: implicit on purpose, texts pass as strings
  // A negative length means "up to the terminating NUL"; an explicit length
  // whose last byte is NUL is taken without it.
  string_t(encoding_t encoding, const void* data, int64_t length = -1);
  string_t(const string_t& other);
  string_t(string_t&& other) noexcept;
  ~string_t();

  string_t& operator=(const string_t& other);
  string_t& operator=(string_t&& other) noexcept;
  string_t& operator=(const char* text);

  void assign(encoding_t encoding, const void* data, int64_t length = -1);
  void swap(string_t& other) noexcept;
  // Empties the text but keeps the buffer.
  void clear();
  // Zeroes the text with stores the compiler keeps; for passwords and keys.
  void wipe();

  uint32_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* c_str() const { return buffer_ ? buffer_ : ""; }
  // The index equal to the length gives the NUL; past it throws
  // invalid_argument_exception_t for "idx".
  char at(uint32_t index) const;

  // With no destination (or a size too small to hold anything) gives the
  // bytes needed including the terminator; otherwise writes as much as fits,
  // terminated, and gives 0.
  uint32_t export_to(encoding_t encoding, void* destination, uint32_t size) const;
  // Copies the text without its NUL into `buffer` (length() bytes at least).
  uint32_t copy_to(char* buffer) const;

  // Mode 1 or 3: locale collation; 2: ASCII case-insensitive; else bytes.
  // Gives -1, 0 or 1.
  int compare(const string_t& other, int mode) const;
  static bool equals_text(const char* text, const string_t& str);
  // Whole-text wildcard match: '*' any run (also empty), '?' one byte.
  bool matches(const char* pattern) const;
  bool matches(const string_t& pattern) const { return matches(pattern.c_str()); }

  // Byte positions, npos when not found.
  uint32_t find(const char* text, uint32_t start = 0) const;
  uint32_t find(const string_t& text, uint32_t start = 0) const {
    return find(text.c_str(), start);
  }
  // The last occurrence that begins at or after `start`.
  uint32_t rfind(const char* text, uint32_t start = 0) const;
  uint32_t rfind(const string_t& text, uint32_t start = 0) const {
    return rfind(text.c_str(), start);
  }

  string_t& operator+=(const string_t& other);
  string_t& operator+=(const char* text);
  // Appends `separator` (when both sides are non-empty), then `piece`.
  void append_joined(const string_t& piece, const string_t& separator);
  // The position is clamped to the length; a negative count, or one past
  // the end, means "up to the end".
  string_t substr(uint32_t position, int64_t count = -1) const;
  // Both give the new length.
  uint32_t replace_char(char from, char to);
  uint32_t replace_char_with_string(char c, const char* text);
  // TAB, LF, CR, '"' and '\\' as two-character escapes, and back.
  string_t escaped() const;
  string_t unescaped() const;
  // Locale-aware case conversion in place.
  void to_lower();
  void to_upper();

  // printf-style formatting where "%S" is a narrow text exactly like "%s".
  // Never fails: a result that cannot be produced is the empty string.
  // Our own literals write "%s", which the compiler checks.
  static string_t format(const char* format, ...) KORVANE_PRINTF_FORMAT(1, 2);
  static string_t format_v(const char* format, va_list args);
  static string_t format_wide(const wchar_t* format, ...);
  static string_t format_wide_v(const wchar_t* format, va_list args);
  // Rewrites "%S" to "%s" in a writable format, in place.
  static void rewrite_percent_S(char* format);
  static void rewrite_percent_S(wchar_t* format);

  // --- Conversions to and from byte blobs (defined in base/blob.cpp) ---
  // The blob's bytes, assigned in the encoding.
  string_t(const auto_blob_t& blob, encoding_t encoding);
  // The text and its terminator in the encoding (a wide NUL for wide).
  auto_blob_t to_blob(encoding_t encoding) const;
  auto_blob_t to_wide_blob() const;
  // --- end of blob conversions ---

  friend bool operator==(const string_t& a, const string_t& b);
  friend bool operator!=(const string_t& a, const string_t& b) { return !(a == b); }
  friend bool operator<(const string_t& a, const string_t& b);
  friend string_t operator+(const string_t& a, const string_t& b);
  friend string_t operator+(const string_t& a, const char* b);

 private:
  struct adopt_tag_t {};
  // Takes ownership of `buffer`, which holds `length` bytes and a NUL.
  string_t(adopt_tag_t, char* buffer, uint32_t length) noexcept
      : length_(length), buffer_(buffer) {}

  // Replaces the buffer; `buffer` holds `length` bytes and a NUL.
  void adopt(char* buffer, uint32_t length);
  void assign_wide(const wchar_t* data, int64_t length);
  uint32_t export_wide(void* destination, uint32_t size) const;

  uint32_t length_ = 0;
  char* buffer_ = nullptr;
};

// A process-wide empty string for functions that give an empty result.
const string_t& empty_string();

// Sets the process locale from the environment and falls back to a UTF-8
// locale when the environment's is not; reports on stderr, never fails.
void force_utf8_locale();

std::ostream& operator<<(std::ostream& out, const string_t& str);

}  // namespace base
