#include "session/outgoing/frontend/session_usage.h"

namespace app {

void session_usage_t::report(std::uint8_t category_a, std::uint8_t category_b, const char* name,
                             const base::string_t& text, bool once) {
  const usage_category_t pair{category_a, category_b};
  if (once) {
    reporter_.report_once_text(pair, name, text);
  } else {
    reporter_.report(pair, name, text);
  }
}

}  // namespace app
