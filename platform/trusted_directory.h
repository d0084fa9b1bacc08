#pragma once
// Where a file of ours may live: the one rule for the directories of log
// files, settings files, managed policies and their fallbacks. A directory
// is trusted when nobody but its owner can replace the entries in it: it is
// owned by the expected user or root, and writable by group or others only
// when the sticky bit keeps them to their own entries.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// The directory part of a path: "." for a bare name, "/" for a name directly
// below the root. Trailing text after the last slash is the name.
std::string directory_of(std::string_view path);

// The rule above for a stat result.
bool is_trusted_directory(const struct stat& info, uid_t owner);
// The rule for the directory at `path` (symbolic links followed); false
// when it cannot be read or is no directory.
bool is_trusted_directory(const std::string& path, uid_t owner);

}  // namespace platform
