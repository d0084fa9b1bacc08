#include "channels/audio/audio_format.h"

namespace app {

bool audio_format_for_mode(std::int32_t mode, audio_format_t& format) {
  if (mode < 1 || mode > 4) return false;
  format = {audio_format_t::signed_int, mode == 2 ? 1u : 2u, 16, 48000};
  return true;
}

}  // namespace app
