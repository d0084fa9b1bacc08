/*
 * Hands out consecutive pieces of large mapped blocks and takes them back all together. Blocks are
 * first reserved without access and become usable when commit opens them. The position is current_
 * plus offset_, and an offset_ of 0 means the block has still to be started, so allocate calls
 * start_block first. reset returns to the first block and closes the later ones, while trim unmaps
 * blocks beyond the initial size.
 */
#include "base/memory/region_allocator.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "base/error/exception.h"

namespace base {

region_allocator_t::region_allocator_t(uint32_t max_total, uint32_t min_block, uint32_t initial,
                                       uint32_t unused)
    : logger_("region_allocator"),
      max_total_(max_total),
      min_block_(min_block),
      initial_(initial),
      unused_(unused) {
  blocks_.set_capacity(5);
  logger_.info("Reserving %u MiB of address space.", initial >> 20);
  reserve(initial);
  if (blocks_.count()) commit(blocks_.at(0));
}

region_allocator_t::~region_allocator_t() {
  for (const block_t& block : blocks_) munmap(block.address, block.size);
}

void region_allocator_t::reserve(uint32_t size) {
  if (size == 0 || size < min_block_) return;
  // PROT_NONE claims addresses only; touching them faults until commit. The kernel picks each
  // place, so blocks need not be adjacent and a piece cannot span two.
  void* address =
      mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (address == MAP_FAILED) system_failure("map", errno);
  blocks_.append(block_t{static_cast<uint8_t*>(address), size});
  reserved_ += size;
}

void region_allocator_t::start_block() {
  if (current_ == blocks_.count()) {
    uint32_t more = max_total_ > initial_ ? max_total_ - initial_ : 0;
    logger_.info("Reserving %u MiB more address space.", more >> 20);
    reserve(more);
  }
  // Needed for old blocks as well, since reset closes those after the first.
  if (current_ < blocks_.count()) commit(blocks_.at(current_));
}

void* region_allocator_t::allocate(uint32_t n) {
  if (first_request_ == 0) first_request_ = n;
  // Beyond the maximum a further block would be reserved but never
  // committed; handing out pieces of it would give unusable memory.
  if (n > max_total_ - handed_out_) throw invalid_argument_exception_t("index", current_);
  for (;;) {
    if (offset_ == 0) start_block();
    const block_t& block = blocks_.at(current_);  // "index" when nothing could be reserved
    // With 4 MiB left in the block, a request for 8 MiB fails this test and moves on to the next
    // block.
    if (n <= block.size - offset_) break;
    if (offset_ == 0) throw invalid_argument_exception_t("n", n);
    // The piece would run past the block: its tail stays unused until reset.
    ++current_;
    offset_ = 0;
  }
  const block_t& block = blocks_.at(current_);
  // No padding is added: a piece begins where the previous one ended, so its alignment depends on
  // the sizes requested before it.
  uint8_t* result = block.address + offset_;
  handed_out_ += n;
  offset_ += n;
  // Moving on at once keeps offset_ below the block size and lets 0 trigger start_block next time.
  if (offset_ == block.size) {
    ++current_;
    offset_ = 0;
  }
  return result;
}

void region_allocator_t::reset() {
  handed_out_ = 0;
  current_ = 0;
  offset_ = 0;
  // Block 0 keeps its access and its old contents; later blocks read as zeros once committed
  // again.
  for (uint32_t i = 1; i < blocks_.count(); ++i) decommit(blocks_.at(i));
}

// Keeps leading blocks until they cover initial_. With 64 MiB initially and blocks of 64 and 192,
// one block stays and 192 MiB are unmapped, along with any pieces handed out from them.
void region_allocator_t::trim() {
  uint32_t kept = 0;
  uint64_t kept_bytes = 0;
  while (kept < blocks_.count() && kept_bytes < initial_) kept_bytes += blocks_.at(kept++).size;
  uint32_t released = blocks_.count() - kept;
  logger_.info("Releasing %u MiB of address space in %u blocks.",
               static_cast<uint32_t>((reserved_ - kept_bytes) >> 20), released);
  while (blocks_.count() > kept) {
    const block_t& block = blocks_.back();
    munmap(block.address, block.size);
    // block refers to the entry in the list, so its size is read before the entry is removed.
    reserved_ -= block.size;
    blocks_.remove_at(blocks_.count() - 1);
  }
  // A position inside a released block would otherwise stay stuck there.
  if (current_ >= kept) {
    current_ = kept;
    offset_ = 0;
  }
}

void region_allocator_t::commit(const block_t& block) {
  if (mprotect(block.address, block.size, PROT_READ | PROT_WRITE) != 0)
    system_failure("commit", errno);
  if (madvise(block.address, block.size, MADV_NORMAL) != 0) system_failure("advise", errno);
}

void region_allocator_t::decommit(const block_t& block) {
  // The contents go first, then the access, so the pages return to the system.
  if (madvise(block.address, block.size, MADV_DONTNEED) != 0) system_failure("release", errno);
  if (mprotect(block.address, block.size, PROT_NONE) != 0) system_failure("decommit", errno);
}

// Takes the error number as an argument, so later calls that change errno cannot alter the report.
void region_allocator_t::system_failure(const char* what, int error_number) {
  logger_.explode("Region allocator could not %s memory: %i (%s).", what, error_number,
                  strerror(error_number));
}

}  // namespace base
