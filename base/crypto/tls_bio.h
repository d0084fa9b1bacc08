#pragma once
// Owning holder of one BIO of the TLS library. The network layer's TLS
// transport gives one end of a BIO pair to the SSL object and reads and writes
// the other.

#include <cstdint>

#include "base/memory/blob.h"

struct bio_st;

namespace base {

class bio_t {
 public:
  bio_t() = default;
  // Takes ownership of `bio` (may be null).
  explicit bio_t(bio_st* bio) : bio_(bio) {}
  ~bio_t();
  bio_t(const bio_t&) = delete;
  bio_t& operator=(const bio_t&) = delete;

  // Gives up ownership: the BIO is no longer freed here (the SSL object that
  // took it frees it).
  void release() { owned_ = false; }
  bio_st* get() const { return bio_; }
  bool owned() const { return owned_; }

  // Frees both holders' BIOs, then connects a new pair: this holder receives
  // the end with buffer size1, `other` the end with size2.
  bool make_pair(bio_t& other, uint32_t size1, uint32_t size2);

  // The pair end's pending read request and its readable bytes (0 for none).
  int read_request() const;
  int pending() const;
  // BIO_read and BIO_write; the library's result (<= 0 when nothing moved).
  int read(void* data, int size);
  int write(const void* data, int size);

  // Copies a memory BIO's contents; a result without storage when it holds
  // no data.
  static auto_blob_t read_all(bio_st* memory);

 private:
  void free_owned();

  bio_st* bio_ = nullptr;
  bool owned_ = true;
};

}  // namespace base
