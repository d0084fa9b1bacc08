// What the system's tools answer the desktop helpers: systemctl's unit
// state lines and the executable's support-queue attribute. Any bytes give
// a state whose flags each name their one line, and an id only after the
// "sqp_" mark, taken unchanged; a package version's three numbers read
// back the same from their plain form.
//
// Input: the bytes, read as both.

#include <cstdint>
#include <string>

#include "app/platform/external_commands.h"
#include "app/platform/helper_tool_client.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const app::service_unit_state_t state = app::parse_unit_state(text);
  const std::string lines = "\n" + text + "\n";
  FUZZ_CHECK(state.installed == (lines.find("\nLoadState=loaded\n") != std::string::npos));
  FUZZ_CHECK(state.enabled == (lines.find("\nUnitFileState=enabled\n") != std::string::npos));
  FUZZ_CHECK(state.running == (lines.find("\nActiveState=active\n") != std::string::npos));
  const std::string id = app::support_queue_id_of(text);
  if (!id.empty()) FUZZ_CHECK(text == "sqp_" + id);
  if (text.rfind("sqp_", 0) != 0) FUZZ_CHECK(id.empty());
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  if (app::parse_package_version(text, major, minor, patch)) {
    const std::string numbers =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    std::uint32_t again[3] = {};
    FUZZ_CHECK(app::parse_package_version(numbers, again[0], again[1], again[2]));
    FUZZ_CHECK(again[0] == major && again[1] == minor && again[2] == patch);
  }
  return 0;
}
