// What the system's tools answer the desktop helpers: systemctl's unit
// state lines and the executable's support-queue attribute. Any bytes give
// a state whose flags each name their one line, and an id only after the
// "sqp_" mark, taken unchanged.
//
// Input: the bytes, read as both.

#include <string>

#include "app/platform/external_commands.h"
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
  return 0;
}
