#include "app/startup/portable_updater.h"

#include <filesystem>

#include "app/platform/helper_tool_client.h"
#include "base/strings/text_number.h"
#include "config/builtin/custom_build.h"
#include "platform/executable.h"

namespace app {

namespace {

// The last "tq.features.install" line of the overrides reads as false.
bool install_switched_off(std::string_view overrides) {
  bool off = false;
  while (!overrides.empty()) {
    const std::size_t end = overrides.find('\n');
    std::string_view line = overrides.substr(0, end);
    overrides = end == std::string_view::npos ? std::string_view() : overrides.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.substr(0, equals) != "tq.features.install")
      continue;
    bool value = true;
    const std::string text(line.substr(equals + 1));
    off = base::try_string_to_bool(base::string_t(text.c_str()), value) && !value;
  }
  return off;
}

}  // namespace

bool is_portable_updater(const portable_updater_facts_t& facts) {
  if (install_switched_off(facts.overrides)) return false;
  std::error_code failed;
  const std::filesystem::path installed =
      std::filesystem::canonical(facts.installed_executable, failed);
  if (failed || !std::filesystem::is_regular_file(installed, failed)) return false;
  const std::filesystem::path own = std::filesystem::canonical(facts.own_executable, failed);
  if (failed || own == installed) return false;
  // The same program: the installed copy carries this one's name.
  return own.filename() == installed.filename();
}

bool runs_as_portable_updater() {
  const custom_section_t* overrides = custom_settings_block::find("custom_overrides");
  return is_portable_updater({overrides != nullptr ? overrides->text() : std::string_view(),
                              platform::executable_path(),
                              helper_tool_client_t::installed_executable()});
}

}  // namespace app
