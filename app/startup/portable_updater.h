#pragma once
// A copy of the program started from somewhere else than the installed
// one (a download, a removable disk) while the program is installed comes
// up as the installer, which offers to update the installed copy; a custom
// build whose overrides switch installing off starts normally.

#include <string>
#include <string_view>

namespace app {

struct portable_updater_facts_t {
  std::string_view overrides;  // the custom build's "custom_overrides" text
  std::string own_executable;
  std::string installed_executable;  // paths.h's place of the installed copy
};

bool is_portable_updater(const portable_updater_facts_t& facts);

// The facts of this process.
bool runs_as_portable_updater();

}  // namespace app
