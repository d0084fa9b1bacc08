#pragma once
// How an endpoint reads the names and paths a pane or the peer gives it.
// Nothing is shell-expanded: a leading "~" is the only word taken apart.

#include "base/strings/string.h"

namespace app {

// One entry name of a folder: not empty, no "/" or NUL, not "." or "..".
// A "\" is a character of the name, as Linux has it.
bool is_single_name(const base::string_t& name);

// The path a change of folder names: unless it begins with "//", trimmed
// of blanks, line breaks and quotes, "\" as "/", without trailing "/"; then
// "~" alone or before a "/" stands for `home`.
base::string_t change_dir_text(const base::string_t& path, const base::string_t& home);

}  // namespace app
