#pragma once
// Shared byte storage. A blob_t is one reference-counted block (header and
// bytes in one allocation); an auto_blob_t is a window onto a blob. Copying
// or slicing a window shares the bytes and never allocates; the block goes
// with the last window. Writes through one window are seen by every window
// on the same blob: take a clone() first to keep others undisturbed.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/sync/atomic.h"

namespace base {

namespace data {
template <class T>
class array_t;
}  // namespace data

class blob_t {
 public:
  // A new blob of n uninitialised bytes, held by `out` (count 1); throws
  // out_of_memory_exception_t when the memory cannot be obtained.
  static void create(uint32_t n, auto_acquire_t<blob_t>& out);

  uint32_t size() const { return size_; }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }

  // Both give the new count; the release that reaches 0 frees the block.
  uint32_t add_ref() noexcept;
  uint32_t release() noexcept;

  blob_t(const blob_t&) = delete;
  blob_t& operator=(const blob_t&) = delete;

 private:
  explicit blob_t(uint32_t size) : block_(this), size_(size) {}
  ~blob_t() = default;

  blob_t* block_;  // the address that is freed
  uint32_t size_;
  atomic_t<unsigned int> count_;
};

class auto_blob_t {
 public:
  // No blob: not valid, size 0. Differs from a valid 0-byte buffer.
  auto_blob_t() = default;
  // A new blob of n uninitialised bytes.
  explicit auto_blob_t(uint32_t n);
  // A new blob holding a copy of n bytes.
  auto_blob_t(const void* bytes, uint32_t n);
  // Views the whole of a held blob (the holder must hold one).
  explicit auto_blob_t(const auto_acquire_t<blob_t>& blob);
  // Views the whole blob; null gives a value without a blob.
  explicit auto_blob_t(blob_t* blob);
  auto_blob_t(const auto_blob_t&) = default;
  auto_blob_t& operator=(const auto_blob_t&) = default;
  // The source is left without a blob (offset and size 0).
  auto_blob_t(auto_blob_t&& other) noexcept;
  auto_blob_t& operator=(auto_blob_t&& other) noexcept;

  uint32_t size() const { return size_; }
  bool is_valid() const { return blob_.get() != nullptr; }
  // The first byte of the window; null without a blob.
  uint8_t* data() const;

  // Without blobs both are equal; a value without a blob never equals one
  // with a blob; otherwise the bytes decide.
  friend bool operator==(const auto_blob_t& a, const auto_blob_t& b);
  friend bool operator!=(const auto_blob_t& a, const auto_blob_t& b) { return !(a == b); }

  // Narrower windows on the same blob; offsets and lengths are clamped.
  auto_blob_t slice(uint32_t offset) const;
  auto_blob_t slice(uint32_t offset, uint32_t length) const;
  void truncate(uint32_t n);

  // Independent copies in a blob of their own.
  auto_blob_t clone() const;
  static auto_blob_t concat(const auto_blob_t& a, const auto_blob_t& b);
  static auto_blob_t concat3(const auto_blob_t& a, const auto_blob_t& b, const auto_blob_t& c);
  static auto_blob_t concat4(const auto_blob_t& a, const auto_blob_t& b, const auto_blob_t& c,
                             const auto_blob_t& d);
  static auto_blob_t concat_all(const data::array_t<auto_blob_t>& parts);

  // The caller guarantees the memory on its side.
  void assign_bytes(const void* source);                  // size() bytes in
  void copy_from(const void* source, uint32_t n);         // min(n, size()) bytes in
  uint32_t copy_to(void* destination) const;              // size() bytes out
  uint32_t copy_to(void* destination, uint32_t n) const;  // min(n, size()) out

  // Zeroes the whole blob, not only the window.
  void wipe();
  // Called around the time a secret lives in the buffer; nothing to do here.
  void protect() {}
  void unprotect() {}

  // Two lower-case digits per byte; "(null)" without a blob.
  string_t to_hex() const;
  // No blob for an empty, odd-length, "(null)" or unreadable text.
  static auto_blob_t from_hex(const string_t& text);
  // RFC 4648 alphabet, no padding; a copy of the shared empty buffer for an
  // empty window.
  auto_blob_t to_base32() const;
  // A copy of the shared empty buffer for empty text or any character
  // outside A-Z and 2-7.
  static auto_blob_t from_base32(const auto_blob_t& text);

  // The process-wide valid 0-byte buffer.
  static const auto_blob_t& shared_empty();

 private:
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
  auto_acquire_t<blob_t> blob_;
};

// Walks a buffer in chunks of a fixed size: while has_next(), take
// current(), then next(). With whole chunks only, a trailing partial chunk
// is never visited. A chunk size of 0 visits nothing.
class blob_chunker_t {
 public:
  blob_chunker_t(const auto_blob_t& source, uint32_t chunk_size, bool whole_chunks_only);

  bool has_next() const;
  auto_blob_t current() const;
  bool next();
  uint32_t position() const { return position_; }

 private:
  const auto_blob_t* source_;
  uint32_t chunk_size_;
  bool whole_chunks_only_;
  uint32_t position_ = 0;
};

}  // namespace base
