#pragma once
// Change callbacks of the configuration provider. A registration pairs a
// key pattern ("*" any run of characters, "?" one character, matched
// against whole keys) with a callback that the registrant owns and keeps at
// its address until it is removed. Callbacks take no arguments: they read
// the new values themselves.

#include "base/functional/ret_method.h"
#include "base/strings/string.h"

namespace config {

using config_callback_t = base::ret_method_t<void>;

struct config_listener_t {
  base::string_t pattern;
  const config_callback_t* callback = nullptr;
};

}  // namespace config
