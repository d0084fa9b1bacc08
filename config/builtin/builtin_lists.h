#pragma once
// The two key lists of the managed-policy layers: the keys that policies
// may set, and the keys that policies can neither read nor set (the hidden
// list wins where the two meet). One key per line; empty lines separate
// groups, "#" lines are comments.

#include "config/builtin/builtin_text.h"

namespace config {

// For the process's key prefix.
builtin_text_t config_hidden_keys();
builtin_text_t config_managed_keys();

}  // namespace config
