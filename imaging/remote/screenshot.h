#pragma once
// Screenshots of the remote picture: "korvane00000.png" upward in a
// directory, the first free name taken; an existing file is never
// overwritten, and when every name up to 99998 is taken nothing is written.
// A missing directory is made (owner-only) when its parent exists.

#include <string>

#include "imaging/image/image.h"

namespace imaging {

inline constexpr int last_screenshot_number = 99998;

// The path written; empty with `error` set on failure.
std::string write_screenshot(const std::string& directory, const image_t& image, std::string* error,
                             int last_number = last_screenshot_number);

}  // namespace imaging
