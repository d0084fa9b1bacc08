#include "imaging/remote/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/png/png_image.h"

namespace imaging {

std::string write_screenshot(const std::string& directory, const image_t& image, std::string* error,
                             int last_number) {
  if (!image.has_pixels() || image.width() <= 0 || image.height() <= 0) {
    *error = "no picture to save";
    return {};
  }
  if (directory.empty()) {
    *error = "no directory for screenshots";
    return {};
  }
  // The program's own folder is made with the first screenshot (its parent
  // must exist); owner-only, as the pictures of another machine's screen.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = directory + ": " + std::strerror(errno);
    return {};
  }
  for (int i = 0; i <= last_number; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "korvane%05i.png", i);
    const std::string path = directory + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    try {
      // Exclusive: a file made by that name meanwhile is never replaced.
      write_png(image, path, true);
      return path;
    } catch (const base::exception_t& failure) {
      if (::lstat(path.c_str(), &st) == 0) continue;
      *error = path + ": " + failure.what();
      return {};
    }
  }
  *error = "every screenshot name is taken";
  return {};
}

}  // namespace imaging
