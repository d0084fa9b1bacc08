#pragma once
// Pieces of page-sized tiles carved from large reserved address ranges.
// Blocks are reserved without access and committed when first used, so a
// big maximum costs address space, not memory; `reset` hands everything
// out again from the start and gives the memory of later blocks back to
// the system, `trim` gives back the address space above the initial size.

#include <cstdint>

#include "base/containers/array.h"
#include "base/logging/logger.h"

namespace base {

class region_allocator_t {
 public:
  // `unused` is accepted for the callers' sake and ignored. The initial
  // size is reserved and its first block committed at once.
  region_allocator_t(uint32_t max_total, uint32_t min_block, uint32_t initial, uint32_t unused);
  ~region_allocator_t();
  region_allocator_t(const region_allocator_t&) = delete;
  region_allocator_t& operator=(const region_allocator_t&) = delete;

  // The next n bytes, readable and writable. Callers use one piece size that
  // divides every block; a piece that would straddle a block starts the next
  // one instead. Throws base::invalid_argument_exception_t for "index" when
  // the maximum total would be passed or no block is left, and for "n" when
  // the piece is larger than a whole block.
  void* allocate(uint32_t n);
  // Everything may be handed out again; blocks after the first lose their
  // contents and their memory.
  void reset();
  // Unmaps the blocks beyond those that cover the initial size. Meant for
  // after `reset`: pieces in the released blocks become invalid.
  void trim();

  uint32_t max_total() const { return max_total_; }
  uint32_t handed_out() const { return handed_out_; }
  uint32_t reserved() const { return reserved_; }
  uint32_t block_count() const { return blocks_.count(); }
  uint32_t first_request() const { return first_request_; }

 private:
  struct block_t {
    uint8_t* address;
    uint32_t size;
  };

  void reserve(uint32_t size);
  void start_block();
  void commit(const block_t& block);
  void decommit(const block_t& block);
  [[noreturn]] void system_failure(const char* what, int error_number);

  logger_t logger_;
  uint32_t max_total_;
  uint32_t min_block_;
  uint32_t initial_;
  uint32_t unused_;
  uint32_t handed_out_ = 0;
  uint32_t current_ = 0;
  uint32_t offset_ = 0;
  uint32_t reserved_ = 0;
  uint32_t first_request_ = 0;
  data::array_t<block_t> blocks_;
};

}  // namespace base
