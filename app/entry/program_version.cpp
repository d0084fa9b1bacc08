#include "app/entry/program_version.h"

namespace app {

// source_revision() is generated at build time (cmake/source_revision.cmake).

base::version_t korvane_version() {
  return base::version_t(version_major, version_minor, version_patch, version_build,
                         source_revision(), version_branch, "", "");
}

void publish_program_version() { base::set_program_version(korvane_version()); }

}  // namespace app
