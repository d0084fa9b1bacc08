#include "session/outgoing/screenshot_place.h"

#include "base/strings/text_number.h"
#include "config/locations/data_locations_paths.h"

namespace app {

namespace {

std::string text_of(const base::string_t& text) { return std::string(text.c_str(), text.length()); }

}  // namespace

std::string screenshot_directory_of(config::config_provider_t* provider,
                                    const base::string_t& desktop) {
  if (provider == nullptr) return text_of(desktop);
  base::string_t place;
  std::uint32_t value = 0;
  provider->get_or_clear(screenshot_place_key, place);
  if (!base::try_string_to_uint32(place, value) || value != screenshot_place_own_folder) {
    return text_of(desktop);
  }
  base::string_t path;
  provider->get_or_clear(screenshot_path_key, path);
  if (path.empty()) return text_of(desktop);
  return text_of(expand_shell_words(path));
}

}  // namespace app
