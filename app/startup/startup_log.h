#pragma once
// The lines every process writes when it starts: who it is, which build,
// on which system, from where, with which arguments.

#include "app/cmdline/cmd_args.h"
#include "base/strings/string.h"

namespace base {
class logger_t;
}

namespace app {

// The distribution's name with the kernel's name, release and machine.
base::string_t os_text();

// The directory of the running executable.
base::string_t bundle_path();

// Banner, version with revision, build stamp, key prefix, OS text, bundle
// path, one line per argument (secrets hidden), pid, ppid and uid.
void log_startup(base::logger_t& logger, const cmd_args_t& args);

}  // namespace app
