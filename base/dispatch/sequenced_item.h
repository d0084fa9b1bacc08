#pragma once
// An item that belongs to a numbered generation, as the sequenced queue
// delivers them: all items of one generation before any of the next.

#include <cstdint>

#include "base/memory/acquirable.h"

namespace base {

class sequenced_item_t : public acquirable_t {
 public:
  // The number of the item's generation (wrapping after 255).
  virtual std::uint8_t generation() const = 0;
  // How many items the generation holds; 0 means it never ends.
  virtual std::uint8_t generation_size() const = 0;
  // The memory the item holds while it waits, for a queue's bound on its
  // backlog; unchanged while the item is queued.
  virtual std::uint64_t held_bytes() const { return 0; }
};

using sequenced_item_ref_t = auto_acquire_t<sequenced_item_t>;

}  // namespace base
