#pragma once
// Where the session's screenshots go: the folder of
// "tq.privacy.scrshot.path" (expanded as shell words, never run) when
// "tq.privacy.scrshot.path_cfg" is 2 and the text is not empty, else the
// desktop directory. Read at every screenshot, so a change applies to the
// next one.

#include <string>

#include "base/strings/string.h"
#include "config/store/config_provider.h"

namespace app {

inline constexpr const char* screenshot_place_key = "tq.privacy.scrshot.path_cfg";
inline constexpr const char* screenshot_path_key = "tq.privacy.scrshot.path";
// The value of the first key that names the folder of the second.
inline constexpr std::uint32_t screenshot_place_own_folder = 2;

// `desktop` is the answer whenever the settings name no folder; a provider
// that is null or a place that does not read as a number gives it too.
std::string screenshot_directory_of(config::config_provider_t* provider,
                                    const base::string_t& desktop);

}  // namespace app
