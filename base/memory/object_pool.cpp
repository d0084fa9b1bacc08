/*
 * Hands out slots of one byte array by following a chain of indexes: next_[i] names the slot after
 * i, and -1 marks the end. take moves head_ along the chain, and reset relinks every slot in
 * order, which makes earlier pointers refer to slots that will be handed out again.
 */
#include "base/memory/object_pool.h"

#include <new>

#include "base/error/exception.h"

namespace base {

object_pool_t::object_pool_t(uint32_t count, uint32_t element_size)
    : logger_("object_pool"), count_(count), element_size_(element_size) {
  // The chain needs at least one slot, and its indexes are signed 32-bit.
  if (count == 0 || count > INT32_MAX) throw invalid_argument_exception_t("count", count);
  storage_ = new (std::nothrow) uint8_t[static_cast<size_t>(count) * element_size];
  next_ = new (std::nothrow) int32_t[count];
  if (!storage_ || !next_) {
    // The destructor does not run when a constructor throws, so whichever array was obtained is
    // freed here.
    delete[] storage_;
    delete[] next_;
    throw out_of_memory_exception_t();
  }
  reset();
}

object_pool_t::~object_pool_t() {
  delete[] storage_;
  delete[] next_;
}

void* object_pool_t::take() {
  int32_t a = head_;
  int32_t b = next_[a];
  // A slot without a successor is the last one; stopping here keeps head_ a valid index.
  if (b == -1) logger_.explode("Object pool of %u elements exhausted.", count_);
  head_ = b;
  next_[a] = -1;
  ++taken_;
  return storage_ + static_cast<size_t>(a) * element_size_;
}

void object_pool_t::reset() {
  for (uint32_t i = 0; i + 1 < count_; ++i) next_[i] = static_cast<int32_t>(i + 1);
  next_[count_ - 1] = -1;
  head_ = 0;
  tail_ = static_cast<int32_t>(count_ - 1);
  taken_ = 0;
}

}  // namespace base
