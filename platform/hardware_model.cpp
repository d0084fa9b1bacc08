/*
 * Takes the first line of the product name file, trimmed of blanks, or gives an empty string when
 * it cannot be read.
 */
#include "platform/hardware_model.h"

#include "platform/paths.h"
#include "platform/small_file.h"
#include "platform/trim.h"

namespace platform {

std::string hardware_model() {
  const std::optional<std::string> text =
      read_small_file(system_path("/sys/class/dmi/id/product_name"), 1024);
  if (!text) return {};
  return std::string(trim_blanks(text->substr(0, text->find('\n'))));
}

}  // namespace platform
