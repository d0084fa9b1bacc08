#include "app/startup/startup_log.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "base/strings/version.h"
#include "platform/executable.h"
#include "platform/os_release.h"

namespace app {

base::string_t os_text() {
  const platform::os_release_t release = platform::os_release();
  std::string text = !release.pretty_name.empty() ? release.pretty_name : release.name;
  struct utsname names {};
  if (::uname(&names) == 0) {
    if (!text.empty()) text += ", ";
    text += std::string(names.sysname) + " " + names.release + " " + names.machine;
  }
  return text.c_str();
}

base::string_t bundle_path() {
  const std::string path = platform::executable_path();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return base::string_t();
  return path.substr(0, slash == 0 ? 1 : slash).c_str();
}

void log_startup(base::logger_t& logger, const cmd_args_t& args) {
  const base::version_t& version = base::program_version();
  logger.write_banner();
  logger.info("Korvane %s (revision %s)", version.to_string().c_str(),
              version.revision != nullptr ? version.revision : "");
  logger.info("Build %llu", static_cast<unsigned long long>(version.build));
  logger.info("Key prefix %s", base::key_prefix());
  logger.info("System %s", os_text().c_str());
  logger.info("Path %s", bundle_path().c_str());
  for (std::size_t i = 0; i < args.arguments.size(); ++i) {
    logger.info("Argument %zu: %s", i + 1,
                args.is_secret_argument(i) ? "(hidden)" : args.arguments[i].c_str());
  }
  logger.info("pid %d, ppid %d, uid %u", static_cast<int>(::getpid()),
              static_cast<int>(::getppid()), static_cast<unsigned>(::getuid()));
}

}  // namespace app
