#pragma once
// Opening the program's own files in its data directories. A root process
// (the system-wide service, a command run with sudo) also writes into
// directories that a user controls, such as the hidden directory in the
// console user's home; there a planted link or a file of someone else must
// not make it write elsewhere.

#include <sys/types.h>

#include "base/strings/string.h"

namespace app {

// open(2) with O_CLOEXEC; gives the descriptor or -1 with errno set. For a
// root process the last component is opened with O_NOFOLLOW inside its
// directory, which must not be a link either, and the file must be a
// regular file with one name, owned by root or by the directory's owner
// (EACCES otherwise).
int open_data_file(const base::string_t& path, int flags, mode_t mode);

// For a root process: `path` is a directory, not a link, owned by root or by
// the owner of the directory above it. Always true for other processes.
bool is_trusted_data_dir(const base::string_t& path);

}  // namespace app
