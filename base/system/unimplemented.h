#pragma once
// The body of virtual operations that a base class declares but only its
// derived classes define. Reaching it is a program error: it logs at level
// explode, which ends the process.

namespace base {

[[noreturn]] void unimplemented_virtual();

}  // namespace base
