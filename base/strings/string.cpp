/*
 * Owns the heap text behind string_t and carries out its construction, comparison, searching,
 * joining and escaping. Operations that lengthen the text build a complete new buffer with the
 * helpers at the top, then hand it to adopt(), which frees the old one; that order lets an
 * argument point into the string itself. A string either has a NUL-terminated buffer or, as after
 * a move, a null buffer with length 0. c_str() turns the second state into "", so code reading
 * buffer_ directly first checks the pointer or a non-zero length. Wide text is passed on to
 * assign_wide() and export_wide().
 */
#include "base/strings/string.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <utility>

#include "base/error/throw_invalid_argument.h"
#include "base/memory/memory.h"

namespace base {
namespace {

constexpr uint8_t utf8_mark[3] = {0xEF, 0xBB, 0xBF};

// The type keeps a 32-bit length; anything longer cannot be held.
uint32_t checked_length(uint64_t length) {
  // npos itself is refused too, so no valid length equals the "not found" value and length + 1
  // still fits in 32 bits, as export_to() needs.
  if (length >= string_t::npos) throw std::bad_alloc();
  return static_cast<uint32_t>(length);
}

// A heap array of length + 1 bytes with the NUL already in place.
char* new_text(uint32_t length) {
  char* buffer = new char[static_cast<size_t>(length) + 1];
  buffer[length] = '\0';
  return buffer;
}

char* copy_text(const char* data, uint32_t length) {
  char* buffer = new_text(length);
  // memcpy requires valid pointers even for zero bytes, and `data` may be null when the length is
  // 0.
  if (length) std::memcpy(buffer, data, length);
  return buffer;
}

// One new text holding both pieces.
char* join_texts(const char* a, uint32_t a_length, const char* b, size_t b_length) {
  // The sum is taken in 64 bits; two 32-bit lengths could wrap to a small number and pass the
  // check with a buffer too short for both copies.
  char* buffer = new_text(checked_length(uint64_t{a_length} + b_length));
  if (a_length) std::memcpy(buffer, a, a_length);
  if (b_length) std::memcpy(buffer + a_length, b, b_length);
  return buffer;
}

// The C comparison functions promise only the sign of their result, so it is folded to -1, 0 or 1:
// for -7 this is 0 - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

// The two-character escapes: the byte and the letter after the backslash.
constexpr char escapes[][2] = {{'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}, {'"', '"'}, {'\\', '\\'}};

// The letter that escapes `c`, or 0 when `c` stays as it is.
char escape_letter(char c) {
  for (const auto& e : escapes)
    if (e[0] == c) return e[1];
  return 0;
}

// The byte that the letter after a backslash stands for, or 0.
char escaped_byte(char letter) {
  for (const auto& e : escapes)
    if (e[1] == letter) return e[0];
  return 0;
}

// Writes the unescaped form of `text` into `out` (when given) and gives its
// length; callers size the result with a first pass without `out`.
uint32_t unescape_into(const char* text, uint32_t length, char* out) {
  uint32_t written = 0;
  // Counts the byte even when nothing is stored, so the sizing pass and the writing pass take the
  // same path and agree on the length.
  auto put = [&](char c) {
    if (out) out[written] = c;
    ++written;
  };
  uint32_t i = 0;
  while (i < length) {
    // A backslash that is the last byte has no letter after it and is copied as it stands; this
    // also keeps text[i + 1] inside the text.
    if (text[i] != '\\' || i + 1 == length) {
      put(text[i++]);
      continue;
    }
    char letter = text[i + 1];
    if (char byte = escaped_byte(letter)) {
      put(byte);
      i += 2;
    } else if (letter == 'u') {
      // Up to four hexadecimal digits, as strtoul reads them, make one byte.
      uint32_t digits = length - (i + 2);
      if (digits > 4) digits = 4;
      char hex[5] = {};
      std::memcpy(hex, text + i + 2, digits);
      char* end = nullptr;
      unsigned long value = std::strtoul(hex, &end, 16);
      if (end == hex + digits) {
        put(static_cast<char>(value & 0xFF));
        i += 2 + digits;
      } else {
        // Only the backslash and the 'u' are written here; the characters after them go through
        // the loop as ordinary text.
        put('\\');
        put('u');
        i += 2;
      }
    } else {
      // An unknown escape keeps both characters, so "\q" stays "\q".
      put('\\');
      put(letter);
      i += 2;
    }
  }
  return written;
}

}  // namespace

string_t::string_t() : length_(0), buffer_(new_text(0)) {}

// The member initializers have already set a null buffer and length 0, so the delete[] in adopt()
// has nothing to free here.
string_t::string_t(const char* text) { assign(native, text, -1); }

string_t::string_t(encoding_t encoding, const void* data, int64_t length) {
  assign(encoding, data, length);
}

string_t::string_t(const string_t& other)
    : length_(other.length_),
      buffer_(other.buffer_ ? copy_text(other.buffer_, other.length_) : nullptr) {}

// Takes the buffer without allocating and leaves `other` in the null-buffer state, which c_str()
// still reads as "".
string_t::string_t(string_t&& other) noexcept : length_(other.length_), buffer_(other.buffer_) {
  other.length_ = 0;
  other.buffer_ = nullptr;
}

string_t::~string_t() {
  delete[] buffer_;
  buffer_ = nullptr;
  length_ = 0;
}

string_t& string_t::operator=(const string_t& other) {
  // Saves an allocation. In the general case the copy is complete before adopt() frees the old
  // buffer, so a failed allocation leaves this string unchanged.
  if (this == &other) return *this;
  if (!other.buffer_) {
    delete[] buffer_;
    buffer_ = nullptr;
    length_ = 0;
  } else {
    adopt(copy_text(other.buffer_, other.length_), other.length_);
  }
  return *this;
}

string_t& string_t::operator=(string_t&& other) noexcept {
  // The old text moves into `other` and is freed when that object is destroyed or assigned again.
  swap(other);
  return *this;
}

string_t& string_t::operator=(const char* text) {
  assign(native, text, -1);
  return *this;
}

// Frees the old buffer unconditionally, so `buffer` must not be buffer_ itself, and whatever the
// caller still needs from the old text must be read before the call.
void string_t::adopt(char* buffer, uint32_t length) {
  delete[] buffer_;
  buffer_ = buffer;
  length_ = length;
}

void string_t::assign(encoding_t encoding, const void* data, int64_t length) {
  // The old buffer goes only once the new text is built: `data` may point
  // into it.
  if (!data) {
    adopt(new_text(0), 0);
    return;
  }
  switch (encoding) {
    case native:
    case utf8: {
      auto* bytes = static_cast<const char*>(data);
      uint64_t n;
      if (length < 0) {
        n = std::strlen(bytes);
      } else {
        n = static_cast<uint64_t>(length);
        // The n >= 3 test keeps memcmp within the given bytes.
        if (encoding == utf8 && n >= 3 && std::memcmp(bytes, utf8_mark, 3) == 0) {
          bytes += 3;
          n -= 3;
        }
        // Exactly one trailing NUL is dropped, after the mark. As utf8, the six bytes EF BB BF 'h'
        // 'i' 00 go from n = 6 to 3 and then to 2, leaving "hi".
        if (n > 0 && bytes[n - 1] == '\0') --n;
      }
      uint32_t count = checked_length(n);
      adopt(copy_text(bytes, count), count);
      return;
    }
    case wide:
      assign_wide(static_cast<const wchar_t*>(data), length);
      return;
  }
  // Unknown encodings leave the string without a buffer.
  adopt(nullptr, 0);
}

void string_t::swap(string_t& other) noexcept {
  std::swap(length_, other.length_);
  std::swap(buffer_, other.buffer_);
}

void string_t::clear() {
  if (!buffer_) return;
  length_ = 0;
  buffer_[0] = '\0';
}

void string_t::wipe() {
  if (!buffer_) return;
  // length_ tells how many bytes to zero, so it is reset only afterwards. The text stays
  // terminated because its first byte is now NUL.
  secure_zero(buffer_, length_);
  length_ = 0;
}

char string_t::at(uint32_t index) const {
  // A string without a buffer throws even for index 0, as there is no NUL to give.
  if (!buffer_ || index > length_) throw_invalid_argument("idx", index);
  return buffer_[index];
}

uint32_t string_t::export_to(encoding_t encoding, void* destination, uint32_t size) const {
  switch (encoding) {
    case native:
    case utf8: {
      if (!destination || size == 0) return length_ + 1;
      // One byte of `size` is reserved for the terminator: with "hello" and size 4, n is 3 and the
      // destination gets "hel" plus a NUL.
      uint32_t n = size - 1 < length_ ? size - 1 : length_;
      auto* out = static_cast<char*>(destination);
      if (n) std::memcpy(out, c_str(), n);
      out[n] = '\0';
      return 0;
    }
    case wide:
      return export_wide(destination, size);
  }
  return 0;
}

uint32_t string_t::copy_to(char* buffer) const {
  if (!buffer_ || length_ == 0) return 0;
  std::memcpy(buffer, buffer_, length_);
  return length_;
}

int string_t::compare(const string_t& other, int mode) const {
  switch (mode) {
    case 1:
    case 3:
      return sign(std::strcoll(c_str(), other.c_str()));
    case 2:
      return sign(strcasecmp(c_str(), other.c_str()));
    default:
      return sign(std::strcmp(c_str(), other.c_str()));
  }
}

bool string_t::equals_text(const char* text, const string_t& str) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  // The lengths are compared first, so memcmp never reads past the end of `str`.
  return n == str.length_ && std::memcmp(text, str.c_str(), n) == 0;
}

// Matches the part before the first '*' byte by byte, then handles each '*' by trying the shortest
// run first and retrying one byte further on a mismatch. Only the latest '*' is ever revisited, so
// no recursion is needed.
bool string_t::matches(const char* pattern) const {
  const char* t = c_str();
  const char* p = pattern ? pattern : "";
  while (*t && *p != '*') {
    if (*p != *t && *p != '?') return false;
    ++p;
    ++t;
  }
  const char* resume_p = nullptr;
  const char* resume_t = nullptr;
  while (*t) {
    if (*p == '*') {
      // A '*' at the end of the pattern accepts whatever text is left.
      if (!*++p) return true;
      resume_p = p;
      resume_t = t + 1;
    } else if (*p && (*p == *t || *p == '?')) {
      ++p;
      ++t;
    } else {
      // The first loop leaves text over only when it stopped at a '*', so resume_p is set by now.
      // For "abbc" against "a*bc", 'c' fails on the second 'b'; the pattern returns to "bc", the
      // text restarts at index 2, and the match succeeds.
      p = resume_p;
      t = resume_t++;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

uint32_t string_t::find(const char* text, uint32_t start) const {
  // This also guarantees a buffer below, since a string without one has length 0. An empty string
  // therefore gives npos even for an empty `text`.
  if (start >= length_) return npos;
  if (!text || !*text) return start;
  const char* hit = std::strstr(buffer_ + start, text);
  return hit ? static_cast<uint32_t>(hit - buffer_) : npos;
}

// Walks forward through the matches and keeps the last. Stepping by one byte finds overlapping
// ones: "aa" in "aaa" gives 1.
uint32_t string_t::rfind(const char* text, uint32_t start) const {
  if (start >= length_) return npos;
  if (!text || !*text) return length_;
  const char* last = nullptr;
  // A non-empty match starts at a non-NUL byte, so hit + 1 stays in the text.
  for (const char* hit = std::strstr(buffer_ + start, text); hit; hit = std::strstr(hit + 1, text))
    last = hit;
  return last ? static_cast<uint32_t>(last - buffer_) : npos;
}

string_t& string_t::operator+=(const string_t& other) {
  if (other.length_ == 0) return *this;
  uint32_t total = checked_length(uint64_t{length_} + other.length_);
  // `other` may be this string: the joined text is complete before adopt() frees the buffer it was
  // read from.
  adopt(join_texts(c_str(), length_, other.buffer_, other.length_), total);
  return *this;
}

string_t& string_t::operator+=(const char* text) {
  if (!text || !*text) return *this;
  size_t n = std::strlen(text);
  uint32_t total = checked_length(uint64_t{length_} + n);
  adopt(join_texts(c_str(), length_, text, n), total);
  return *this;
}

void string_t::append_joined(const string_t& piece, const string_t& separator) {
  // One allocation, reading both arguments before the buffer changes: either
  // may be this string itself.
  uint32_t sep = (length_ && separator.length_) ? separator.length_ : 0;
  if (sep == 0 && piece.length_ == 0) return;
  uint32_t total = checked_length(uint64_t{length_} + sep + piece.length_);
  char* buffer = new_text(total);
  char* out = buffer;
  // memcpy returns its destination, so adding the length moves `out` to where the next piece
  // begins.
  if (length_) out = static_cast<char*>(std::memcpy(out, buffer_, length_)) + length_;
  if (sep) out = static_cast<char*>(std::memcpy(out, separator.buffer_, sep)) + sep;
  if (piece.length_) std::memcpy(out, piece.buffer_, piece.length_);
  adopt(buffer, total);
}

string_t string_t::substr(uint32_t position, int64_t count) const {
  if (position > length_) position = length_;
  uint32_t available = length_ - position;
  // For "hello", position 3 and count 10 leave 2 bytes available and give "lo"; position 9 is
  // clamped to 5 and gives an empty string.
  uint32_t n = (count < 0 || count > available) ? available : static_cast<uint32_t>(count);
  return string_t(adopt_tag_t{}, copy_text(c_str() + position, n), n);
}

uint32_t string_t::replace_char(char from, char to) {
  for (uint32_t i = 0; i < length_; ++i)
    if (buffer_[i] == from) buffer_[i] = to;
  return length_;
}

uint32_t string_t::replace_char_with_string(char c, const char* text) {
  uint64_t count = 0;
  for (uint32_t i = 0; i < length_; ++i) count += buffer_[i] == c;
  if (count == 0) return length_;
  size_t r = text ? std::strlen(text) : 0;
  // Each match loses one byte and gains r. Replacing '-' with "::" in "a-b-c" gives 5 - 2 + 2 * 2
  // = 7; a null or empty `text` has r = 0 and removes the matches.
  uint32_t total = checked_length(uint64_t{length_} - count + count * r);
  char* buffer = new_text(total);
  char* out = buffer;
  for (uint32_t i = 0; i < length_; ++i) {
    if (buffer_[i] != c) {
      *out++ = buffer_[i];
    } else if (r) {
      std::memcpy(out, text, r);
      out += r;
    }
  }
  adopt(buffer, total);
  return length_;
}

string_t string_t::escaped() const {
  // Summed in 64 bits because escaping can double the length.
  uint64_t total = length_;
  for (uint32_t i = 0; i < length_; ++i) total += escape_letter(buffer_[i]) != 0;
  uint32_t n = checked_length(total);
  char* buffer = new_text(n);
  char* out = buffer;
  for (uint32_t i = 0; i < length_; ++i) {
    char e = escape_letter(buffer_[i]);
    if (e) {
      *out++ = '\\';
      *out++ = e;
    } else {
      *out++ = buffer_[i];
    }
  }
  return string_t(adopt_tag_t{}, buffer, n);
}

string_t string_t::unescaped() const {
  const char* text = c_str();
  uint32_t n = unescape_into(text, length_, nullptr);
  char* buffer = new_text(n);
  // The buffer was sized by the first pass, so both calls must receive the same text and length.
  unescape_into(text, length_, buffer);
  return string_t(adopt_tag_t{}, buffer, n);
}

bool operator==(const string_t& a, const string_t& b) {
  return a.length_ == b.length_ && std::strcmp(a.c_str(), b.c_str()) == 0;
}

bool operator<(const string_t& a, const string_t& b) {
  // Byte order, independent of the locale, unlike compare() in modes 1 and 3.
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

string_t operator+(const string_t& a, const string_t& b) {
  uint32_t total = checked_length(uint64_t{a.length_} + b.length_);
  return string_t(string_t::adopt_tag_t{}, join_texts(a.c_str(), a.length_, b.c_str(), b.length_),
                  total);
}

string_t operator+(const string_t& a, const char* b) {
  size_t n = b ? std::strlen(b) : 0;
  uint32_t total = checked_length(uint64_t{a.length_} + n);
  // With a null `b`, n is 0 and join_texts() does not touch the pointer.
  return string_t(string_t::adopt_tag_t{}, join_texts(a.c_str(), a.length_, b, n), total);
}

const string_t& empty_string() {
  // Built on the first call; C++ makes this initialization happen once even with concurrent
  // callers.
  static const string_t empty;
  return empty;
}

std::ostream& operator<<(std::ostream& out, const string_t& str) {
  // Writes by length, so a stream's field width has no effect.
  return out.write(str.c_str(), str.length());
}

}  // namespace base
