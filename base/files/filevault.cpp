#include "base/files/filevault.h"

namespace base {

// Both answers stand for "the helper tool is installed and found the disk
// encrypted / not encrypted"; with no helper neither is known.
bool filevault_enabled() { return false; }

bool filevault_disabled() { return false; }

}  // namespace base
