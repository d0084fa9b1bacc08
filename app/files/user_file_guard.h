#pragma once
// The guard taken before a user's files are written.

namespace app {

// Taken before a user's files are written; writing goes ahead when ok().
// Nothing needs guarding on this platform.
class user_file_guard_t {
 public:
  user_file_guard_t() = default;
  bool ok() const { return true; }
};

}  // namespace app
