#pragma once
// Descriptors of events stay off 0: the fiber dispatcher reads 0 as "an
// event without a descriptor" and would never watch it.

namespace quiver {

// Gives `fd` back, or a copy of it at 3 or above when it is 0 (0 is closed
// then). A failed move keeps 0.
int keep_off_descriptor_zero(int fd);

}  // namespace quiver
