#pragma once
// Two platform queries that are constant here: the session flag that the
// session host folds into its access flags, and the console flag that the
// incoming session reads before a permission change.

namespace base {

inline bool platform_session_flag() { return false; }
inline bool platform_console_flag() { return false; }

}  // namespace base
