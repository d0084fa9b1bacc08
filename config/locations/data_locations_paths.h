#pragma once
// Small path and file helpers used all over the program. Paths are joined by
// plain concatenation: an empty component is skipped and nothing is
// collapsed. None of them throws; they answer with a bool, an io result code
// or an empty text.

#include <cstdint>

#include "base/containers/list.h"
#include "base/error/io_result.h"
#include "base/strings/string.h"

namespace app {

// dir, then "/" and name when name is not empty, then "/" and sub when sub
// is not empty.
base::string_t path_join(const base::string_t& dir, const base::string_t& name = base::string_t(),
                         const base::string_t& sub = base::string_t());

// mkdir with mode 0700; true when created or already present.
bool make_dir(const base::string_t& path);
// True at once for an empty name; else dir/name and then, when sub is not
// empty, dir/name/sub (sub is one level, not split at "/").
bool make_dirs_for(const base::string_t& dir, const base::string_t& name,
                   const base::string_t& sub = base::string_t());
// Creates the missing parents, then the path. A top-level directory (or a
// path without "/") is never created.
bool make_dir_recursive(const base::string_t& path);

bool is_regular_file(const base::string_t& path);

// The running executable lies below "/Applications".
bool runs_from_applications();

// The mode bits let the process read and write the directory (owner bits
// for its owner, group bits for its group, else the bits of others).
bool is_writable_dir(const base::string_t& path);

// Every "\" becomes "/".
void to_slash_path(base::string_t& path);
// Trims blanks, CR, LF and '"' on both sides and drops trailing "/" (a
// path of slashes only becomes "/").
void trim_path(base::string_t& path);
// trim_path with every "\" turned into "/" first.
void normalize_path(base::string_t& path);

// Splits at single blanks and expands each piece like a shell word (tilde,
// variables) without running commands; a piece that cannot be expanded is
// kept as written. The pieces are joined with single blanks again.
base::string_t expand_shell_words(const base::string_t& text);
void expand_shell_words_in_place(base::string_t& text);

// The first dir/pattern(n) for n = 0, 1, ... that does not exist; at n =
// 999998 that path whether it exists or not. `pattern` must hold exactly one
// integer conversion (such as "%u" or "%05i") and may hold "%%"; any other
// pattern gives the empty text. The directory is expanded as shell words.
base::string_t unique_path(const base::string_t& dir, const base::string_t& pattern);

// The text after the last "/" or "\"; the whole text when there is none.
base::string_t file_name_of(const base::string_t& path);
// realpath of the path followed by "/.."; "/" when it cannot be resolved.
base::string_t parent_dir_real_path(const base::string_t& path);
// Every entry in readdir order, "." and ".." included; empty when the
// directory cannot be opened.
base::data::list_t<base::string_t> list_dir_entries(const base::string_t& path);

// Removes every file below a directory and keeps the directories; any other
// object is removed itself. Symbolic links are removed, never followed.
void remove_tree(const base::string_t& path);

// 10 (io_already_exists) when `to` exists; otherwise the rename's result.
base::io_result_t rename_if_absent(const base::string_t& from, const base::string_t& to);

// Copies a file in blocks; with fail_if_exists an existing target gives 10.
// Copying a file onto its own path does nothing and gives 0.
base::io_result_t copy_file(const base::string_t& from, const base::string_t& to,
                            bool fail_if_exists);

}  // namespace app
