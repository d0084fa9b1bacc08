/*
 * Wraps one BIO and remembers whether to free it. The methods accept a holder without a BIO: the
 * counters then give 0, and reads and writes give -1.
 */
#include "base/crypto/tls_bio.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>

namespace base {

bio_t::~bio_t() { free_owned(); }

void bio_t::free_owned() {
  if (bio_ != nullptr && owned_) BIO_free(bio_);
  bio_ = nullptr;
  // The next BIO held is owned again, even if release was called for the former one.
  owned_ = true;
}

bool bio_t::make_pair(bio_t& other, uint32_t size1, uint32_t size2) {
  free_owned();
  other.free_owned();
  BIO* first = nullptr;
  BIO* second = nullptr;
  if (BIO_new_bio_pair(&first, size1, &second, size2) != 1) return false;
  bio_ = first;
  other.bio_ = second;
  return true;
}

int bio_t::read_request() const {
  if (bio_ == nullptr) return 0;
  return static_cast<int>(BIO_get_read_request(bio_));
}

int bio_t::pending() const {
  if (bio_ == nullptr) return 0;
  const size_t n = BIO_ctrl_pending(bio_);
  // The library counts in size_t; a larger count is capped instead of wrapping to a negative int.
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

int bio_t::read(void* data, int size) {
  if (bio_ == nullptr) return -1;
  return BIO_read(bio_, data, size);
}

int bio_t::write(const void* data, int size) {
  if (bio_ == nullptr) return -1;
  return BIO_write(bio_, data, size);
}

auto_blob_t bio_t::read_all(bio_st* memory) {
  if (memory == nullptr) return auto_blob_t();
  BUF_MEM* contents = nullptr;
  // contents points at the BIO's own buffer, which stays with the BIO, so nothing is freed here.
  BIO_get_mem_ptr(memory, &contents);
  if (contents == nullptr || contents->length == 0 || contents->length > UINT32_MAX)
    return auto_blob_t();
  return auto_blob_t(contents->data, static_cast<uint32_t>(contents->length));
}

}  // namespace base
