#pragma once
// Names a peer or a prepared list gives are taken relative to an open
// folder and walked one component at a time without following links, so
// no name reaches outside that folder.

#include <cstdint>
#include <string>
#include <vector>

#include "base/strings/string.h"

namespace app {

// The components of a relative name with "/" separators; false for an
// empty or absolute name, an empty or ".." component, or a NUL inside.
bool split_relative_name(const base::string_t& name, std::vector<std::string>& parts);

// Opens the folder holding the last component of `name` under `base_fd`,
// each component with O_NOFOLLOW, and gives the last component in `leaf`.
// io_invalid_path for a name `split_relative_name` refuses, else the code
// of the failed open; `parent_fd` is then -1. The caller closes it.
std::int32_t open_parent_at(int base_fd, const base::string_t& name, int& parent_fd,
                            std::string& leaf);

// Removes the entry `name` names under `base_fd`: a link or file is
// unlinked itself, a folder only when empty. An io result code.
std::int32_t remove_entry_at(int base_fd, const base::string_t& name);

}  // namespace app
