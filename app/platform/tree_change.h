#pragma once
// Mode and owner changes of a path or of everything below it, walked by
// descriptor: each entry is opened without following a link and changed
// through that descriptor, so a link (or one swapped in during the walk)
// never carries the change outside the tree. Links themselves get the new
// owner but keep their mode; every failure is logged and the walk goes on.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace app {

// Without `recursive` the path itself (a link there: false); with it every
// entry below the path, the path itself unchanged.
bool change_mode(const std::string& path, std::uint16_t mode, bool recursive);
bool change_owner(const std::string& path, uid_t owner, gid_t group, bool recursive);

}  // namespace app
