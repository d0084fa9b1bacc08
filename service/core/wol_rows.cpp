// The main loop's Wake-on-LAN service: built on the relay connection when
// there is one. A test fixes its wall clock through KORVANE_WOL_CLOCK_US.

#include <cstdlib>

#include "base/strings/text_number.h"
#include "base/time/time_values.h"
#include "config/store/config_provider.h"
#include "platform/paths.h"
#include "service/core/service_core.h"
#include "service/wol/wol_service.h"

namespace app {

namespace {

wol_service_t::clock_t wol_clock() {
  const char* text = std::getenv("KORVANE_WOL_CLOCK_US");
  if (text != nullptr && !platform::file_system_root().empty()) {
    try {
      const std::uint64_t fixed = base::string_to_uint64(base::string_t(text));
      return [fixed] { return fixed; };
    } catch (const base::exception_t&) {
    }
  }
  return [] { return base::wall_clock_us(); };
}

}  // namespace

void service_core_t::build_wol(const tqnet::main_relay_conn_ref_t& relay) {
  if (!relay) return;
  wol_ = std::make_unique<wol_service_t>(relay, provider(), wol_clock());
}

}  // namespace app
