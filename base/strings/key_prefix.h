#pragma once
// The first segment of every configuration key and of the names of the
// program's named system objects ("tq" unless a custom build sets its own),
// and the product word derived from it that names the data directories and
// the log file. Both are set once at start, before any other thread runs.

namespace base {

// The prefix given to set_key_prefix, or "tq" when none was given.
const char* key_prefix();

// "korvane" for the prefix "tq" (and when none was set); otherwise
// "korvane_" followed by the prefix, cut to 31 characters.
const char* product_name();

// Keeps the pointer: the text must stay valid for the life of the process.
// A null or empty text goes back to "tq".
void set_key_prefix(const char* prefix);

}  // namespace base
