#include "session/incoming/backend/backend_privacy.h"

namespace app {

std::unique_ptr<backend_privacy_t> backend_privacy_t::make(
    std::function<void(std::string_view)> usage) {
  std::unique_ptr<platform::i_screen_blanker_t> blanker = platform::make_x11_screen_blanker();
  if (!blanker) return nullptr;
  return std::make_unique<backend_privacy_t>(std::move(blanker),
                                             platform::make_pulse_audio_output(),
                                             platform::make_x11_monitor_source(), std::move(usage));
}

backend_privacy_t::backend_privacy_t(std::unique_ptr<platform::i_screen_blanker_t> blanker,
                                     std::unique_ptr<platform::i_audio_output_t> output,
                                     std::unique_ptr<platform::i_monitor_source_t> monitors,
                                     std::function<void(std::string_view)> usage)
    : blanker_(std::move(blanker)),
      output_(std::move(output)),
      monitors_(std::move(monitors)),
      mode_(*blanker_, output_.get(), monitors_.get(), std::move(usage)) {}

bool backend_privacy_t::start_privacy() {
  mode_.start();
  return mode_.active();
}

}  // namespace app
