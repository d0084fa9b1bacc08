#include "app/entry/program_version.h"

#ifndef KORVANE_SOURCE_REVISION
#define KORVANE_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

namespace app {

const char* source_revision() { return KORVANE_SOURCE_REVISION; }

base::version_t korvane_version() {
  return base::version_t(version_major, version_minor, version_patch, version_build,
                         source_revision(), version_branch, "", "");
}

void publish_program_version() { base::set_program_version(korvane_version()); }

}  // namespace app
