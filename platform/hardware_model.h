#pragma once
// The machine's model name from the firmware tables
// (/sys/class/dmi/id/product_name, read through platform::system_path).

#include <string>

namespace platform {

// Empty when the firmware does not tell.
std::string hardware_model();

}  // namespace platform
