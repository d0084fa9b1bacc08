#include "base/memory/blob.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/containers/array.h"
#include "base/error/exception.h"
#include "base/memory/memory.h"

namespace base {

static_assert(sizeof(blob_t) == 16, "the bytes follow a 16-byte header");

void blob_t::create(uint32_t n, auto_acquire_t<blob_t>& out) {
  void* block = mem_alloc(sizeof(blob_t) + size_t{n}, 8);
  if (!block) throw out_of_memory_exception_t();
  out = auto_acquire_t<blob_t>(::new (block) blob_t(n));
}

uint32_t blob_t::add_ref() noexcept { return count_.increment(); }

uint32_t blob_t::release() noexcept {
  const uint32_t left = count_.decrement();
  if (left == 0) {
    void* block = block_;
    this->~blob_t();
    mem_free(block);
  }
  return left;
}

namespace {

uint32_t checked_size(uint64_t n) {
  if (n > UINT32_MAX) throw out_of_memory_exception_t();
  return static_cast<uint32_t>(n);
}

constexpr char base32_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32_value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

auto_blob_t::auto_blob_t(uint32_t n) {
  blob_t::create(n, blob_);
  size_ = n;
}

auto_blob_t::auto_blob_t(const void* bytes, uint32_t n) : auto_blob_t(n) {
  if (n) std::memcpy(data(), bytes, n);
}

auto_blob_t::auto_blob_t(const auto_acquire_t<blob_t>& blob)
    : size_(blob.get() ? blob.get()->size() : 0), blob_(blob) {}

auto_blob_t::auto_blob_t(blob_t* blob) : size_(blob ? blob->size() : 0), blob_(blob) {}

auto_blob_t::auto_blob_t(auto_blob_t&& other) noexcept
    : offset_(other.offset_), size_(other.size_), blob_(std::move(other.blob_)) {
  other.offset_ = 0;
  other.size_ = 0;
}

auto_blob_t& auto_blob_t::operator=(auto_blob_t&& other) noexcept {
  if (this != &other) {
    offset_ = other.offset_;
    size_ = other.size_;
    blob_ = std::move(other.blob_);
    other.offset_ = 0;
    other.size_ = 0;
  }
  return *this;
}

uint8_t* auto_blob_t::data() const {
  blob_t* blob = blob_.get();
  return blob ? blob->data() + offset_ : nullptr;
}

bool operator==(const auto_blob_t& a, const auto_blob_t& b) {
  if (!a.is_valid() || !b.is_valid()) return a.is_valid() == b.is_valid();
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
}

auto_blob_t auto_blob_t::slice(uint32_t offset) const { return slice(offset, UINT32_MAX); }

auto_blob_t auto_blob_t::slice(uint32_t offset, uint32_t length) const {
  auto_blob_t out(*this);
  blob_t* blob = blob_.get();
  if (!blob) return out;
  const uint64_t start = uint64_t{offset_} + offset;
  out.offset_ = start < blob->size() ? static_cast<uint32_t>(start) : blob->size();
  const uint32_t left_in_window = offset < size_ ? size_ - offset : 0;
  const uint32_t left_in_blob = blob->size() - out.offset_;
  uint32_t n = length;
  if (n > left_in_window) n = left_in_window;
  if (n > left_in_blob) n = left_in_blob;
  out.size_ = n;
  return out;
}

void auto_blob_t::truncate(uint32_t n) {
  if (n < size_) size_ = n;
}

auto_blob_t auto_blob_t::clone() const { return auto_blob_t(data(), size_); }

auto_blob_t auto_blob_t::concat(const auto_blob_t& a, const auto_blob_t& b) {
  return concat4(a, b, auto_blob_t(), auto_blob_t());
}

auto_blob_t auto_blob_t::concat3(const auto_blob_t& a, const auto_blob_t& b, const auto_blob_t& c) {
  return concat4(a, b, c, auto_blob_t());
}

auto_blob_t auto_blob_t::concat4(const auto_blob_t& a, const auto_blob_t& b, const auto_blob_t& c,
                                 const auto_blob_t& d) {
  const auto_blob_t* parts[] = {&a, &b, &c, &d};
  uint64_t total = 0;
  for (const auto_blob_t* part : parts) total += part->size_;
  auto_blob_t out(checked_size(total));
  uint8_t* at = out.data();
  for (const auto_blob_t* part : parts) at += part->copy_to(at);
  return out;
}

auto_blob_t auto_blob_t::concat_all(const data::array_t<auto_blob_t>& parts) {
  uint64_t total = 0;
  for (const auto_blob_t& part : parts) total += part.size_;
  auto_blob_t out(checked_size(total));
  uint8_t* at = out.data();
  for (const auto_blob_t& part : parts) at += part.copy_to(at);
  return out;
}

void auto_blob_t::assign_bytes(const void* source) {
  if (size_) std::memcpy(data(), source, size_);
}

void auto_blob_t::copy_from(const void* source, uint32_t n) {
  if (n > size_) n = size_;
  if (n) std::memcpy(data(), source, n);
}

uint32_t auto_blob_t::copy_to(void* destination) const { return copy_to(destination, size_); }

uint32_t auto_blob_t::copy_to(void* destination, uint32_t n) const {
  if (n > size_) n = size_;
  if (n) std::memcpy(destination, data(), n);
  return n;
}

void auto_blob_t::wipe() {
  if (blob_t* blob = blob_.get()) secure_zero(blob->data(), blob->size());
}

string_t auto_blob_t::to_hex() const {
  if (!is_valid()) return string_t("(null)");
  static constexpr char digits[] = "0123456789abcdef";
  const uint32_t n = checked_size(uint64_t{size_} * 2);
  char* text = new char[n + size_t{1}];
  const uint8_t* bytes = data();
  for (uint32_t i = 0; i < size_; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  text[n] = 0;
  string_t out(string_t::native, text, n);
  delete[] text;
  return out;
}

auto_blob_t auto_blob_t::from_hex(const string_t& text) {
  const uint32_t n = text.length();
  if (n == 0 || n % 2 != 0 || text == string_t("(null)")) return auto_blob_t();
  auto_blob_t out(n / 2);
  uint8_t* bytes = out.data();
  const char* chars = text.c_str();
  // Byte i is read at 2i as scanf's "%2x" reads: white space skipped, then at
  // most two characters. Scanning the whole rest of the text for each pair
  // would make long texts quadratic, so the white space is skipped here (a
  // run of it only once) and scanf sees just the two characters after it.
  uint32_t skipped_to = 0;
  for (uint32_t i = 0; i < n / 2; ++i) {
    uint32_t at = 2 * i;
    if (at < skipped_to) {
      at = skipped_to;
    } else {
      while (at < n && std::isspace(static_cast<unsigned char>(chars[at]))) ++at;
      skipped_to = at;
    }
    char pair[3] = {};
    for (uint32_t k = 0; k < 2 && at + k < n; ++k) pair[k] = chars[at + k];
    unsigned int value = 0;
    if (std::sscanf(pair, "%2x", &value) != 1) return auto_blob_t();
    bytes[i] = static_cast<uint8_t>(value);
  }
  return out;
}

auto_blob_t auto_blob_t::to_base32() const {
  if (size_ == 0) return shared_empty();
  auto_blob_t out(checked_size((uint64_t{size_} * 8 + 4) / 5));
  const uint8_t* bytes = data();
  uint8_t* text = out.data();
  uint32_t bits = 0;
  uint32_t held = 0;  // the low `bits` bits are pending, most significant first
  for (uint32_t i = 0; i < size_; ++i) {
    held = (held << 8) | bytes[i];
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      *text++ = base32_alphabet[(held >> bits) & 31];
    }
    held &= (1u << bits) - 1;
  }
  if (bits) *text++ = base32_alphabet[(held << (5 - bits)) & 31];
  return out;
}

auto_blob_t auto_blob_t::from_base32(const auto_blob_t& text) {
  const uint32_t m = text.size_;
  if (m == 0) return shared_empty();
  auto_blob_t out(static_cast<uint32_t>(uint64_t{m} * 5 / 8));
  const uint8_t* chars = text.data();
  uint8_t* bytes = out.data();
  uint32_t bits = 0;
  uint32_t held = 0;
  for (uint32_t i = 0; i < m; ++i) {
    const int value = base32_value(chars[i]);
    if (value < 0) return shared_empty();
    held = (held << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      *bytes++ = static_cast<uint8_t>(held >> bits);
    }
    held &= (1u << bits) - 1;
  }
  // Surplus low bits of a final partial group are ignored.
  return out;
}

const auto_blob_t& auto_blob_t::shared_empty() {
  static const auto_blob_t empty(0u);
  return empty;
}

// Created during static initialisation, so that later callers never race on
// the first use.
[[maybe_unused]] static const auto_blob_t& shared_empty_at_start = auto_blob_t::shared_empty();

blob_chunker_t::blob_chunker_t(const auto_blob_t& source, uint32_t chunk_size,
                               bool whole_chunks_only)
    : source_(&source), chunk_size_(chunk_size), whole_chunks_only_(whole_chunks_only) {}

bool blob_chunker_t::has_next() const {
  // A chunk size of 0 would never advance.
  if (chunk_size_ == 0 || position_ >= source_->size()) return false;
  return !whole_chunks_only_ || uint64_t{position_} + chunk_size_ <= source_->size();
}

auto_blob_t blob_chunker_t::current() const { return source_->slice(position_, chunk_size_); }

bool blob_chunker_t::next() {
  const uint32_t size = source_->size();
  if (chunk_size_ == 0 || position_ >= size) return false;
  const uint64_t advanced = uint64_t{position_} + chunk_size_;
  if (advanced > size) {
    if (whole_chunks_only_) return false;
    position_ = size;
    return true;
  }
  position_ = static_cast<uint32_t>(advanced);
  return true;
}

// --- string_t conversions that need the blob type ---

string_t::string_t(const auto_blob_t& blob, encoding_t encoding) {
  if (encoding == wide && blob.is_valid()) {
    // A window may start anywhere, so the wide characters are copied out to
    // aligned storage first.
    std::wstring aligned(blob.size() / sizeof(wchar_t), L'\0');
    blob.copy_to(aligned.data(), static_cast<uint32_t>(aligned.size() * sizeof(wchar_t)));
    assign(wide, aligned.c_str(), static_cast<int64_t>(aligned.size() * sizeof(wchar_t)));
    return;
  }
  assign(encoding, blob.data(), blob.size());
}

auto_blob_t string_t::to_blob(encoding_t encoding) const {
  switch (encoding) {
    case native:
    case utf8: {
      auto_blob_t out(checked_size(uint64_t{length_} + 1));
      copy_to(reinterpret_cast<char*>(out.data()));
      out.data()[length_] = 0;
      return out;
    }
    case wide: {
      const uint32_t bytes = export_to(wide, nullptr, 0);
      auto_blob_t out(bytes);
      if (bytes) export_to(wide, out.data(), bytes);
      return out;
    }
  }
  return auto_blob_t();
}

auto_blob_t string_t::to_wide_blob() const { return to_blob(wide); }

}  // namespace base
