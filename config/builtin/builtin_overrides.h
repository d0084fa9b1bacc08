#pragma once
// The built-in overrides (the layer at location 12): values that no file
// and no policy can change, such as the predefined permission profiles and
// the features this build leaves out.

#include "config/builtin/builtin_text.h"

namespace config {

// A settings text ("key=value" lines) for the process's key prefix.
builtin_text_t config_builtin_overrides();

}  // namespace config
