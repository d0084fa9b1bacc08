#pragma once
// Replacing a file's contents so that readers see the old bytes or the new,
// never a part: the bytes go to a new file beside it, which is synced and
// renamed over the old one.

#include <sys/types.h>

#include <initializer_list>
#include <string_view>

#include "base/strings/string.h"

namespace base {

// Writes the parts, in order, as the new contents of `path` with `mode`.
// Gives 0, or the errno of the step that failed; the new file is removed
// then and `path` keeps its old contents.
int replace_file_atomically(const string_t& path, std::initializer_list<std::string_view> parts,
                            mode_t mode);

}  // namespace base
