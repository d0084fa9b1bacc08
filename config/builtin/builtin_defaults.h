#pragma once
// The built-in default of every setting (the layer at location 1) and the
// defaults of a program run from "/Applications" (location 2). Every key
// that a component reads through a typed item has a default here, so a
// read never finds a key missing.

#include "config/builtin/builtin_text.h"

namespace config {

// Settings texts ("key=value" lines) for the process's key prefix.
builtin_text_t config_builtin_defaults();
builtin_text_t config_application_defaults();

}  // namespace config
