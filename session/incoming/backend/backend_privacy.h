#pragma once
// Privacy mode of the console for the backend's sessions: the X screens
// are blanked and the default sound output muted while a session holds
// the mode (the desktop component counts its holders).

#include <functional>
#include <memory>
#include <string_view>

#include "platform/audio/audio.h"
#include "platform/display/monitors.h"
#include "platform/display/privacy.h"
#include "session/incoming/desktop_component.h"

namespace app {

class backend_privacy_t final : public i_privacy_display_t {
 public:
  // Null without an X display to blank. `usage` hears "state=start" and
  // "state=stop".
  static std::unique_ptr<backend_privacy_t> make(std::function<void(std::string_view)> usage);

  backend_privacy_t(std::unique_ptr<platform::i_screen_blanker_t> blanker,
                    std::unique_ptr<platform::i_audio_output_t> output,
                    std::unique_ptr<platform::i_monitor_source_t> monitors,
                    std::function<void(std::string_view)> usage);
  backend_privacy_t(const backend_privacy_t&) = delete;
  backend_privacy_t& operator=(const backend_privacy_t&) = delete;

  bool privacy_active() override { return mode_.active(); }
  bool start_privacy() override;
  void stop_privacy() override { mode_.stop(); }

 private:
  std::unique_ptr<platform::i_screen_blanker_t> blanker_;
  std::unique_ptr<platform::i_audio_output_t> output_;
  std::unique_ptr<platform::i_monitor_source_t> monitors_;
  // Last: it stops its layout watch and timer before the parts go.
  platform::privacy_mode_t mode_;
};

}  // namespace app
