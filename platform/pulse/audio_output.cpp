#include <pulse/pulseaudio.h>

#include "platform/audio/audio.h"
#include "platform/pulse/pulse_connection.h"

namespace platform {

namespace {

struct mute_query_t {
  pa_threaded_mainloop* loop;
  std::optional<bool> muted;
};

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<mute_query_t*>(data);
  if (eol == 0 && info != nullptr) query->muted = info->mute != 0;
  if (eol != 0) pa_threaded_mainloop_signal(query->loop, 0);
}

struct set_result_t {
  pa_threaded_mainloop* loop;
  bool ok = false;
};

void on_set(pa_context*, int success, void* data) {
  auto* result = static_cast<set_result_t*>(data);
  result->ok = success != 0;
  pa_threaded_mainloop_signal(result->loop, 0);
}

class pulse_output_t : public i_audio_output_t {
 public:
  std::optional<bool> muted() override {
    pulse::connection_t connection;
    std::string problem;
    if (!connection.connect("korvane output", problem)) return std::nullopt;
    pulse::lock_t guard(connection);
    mute_query_t query{connection.loop(), std::nullopt};
    if (!connection.wait(pa_context_get_sink_info_by_name(connection.context(), "@DEFAULT_SINK@",
                                                          on_sink_info, &query))) {
      return std::nullopt;
    }
    return query.muted;
  }

  bool set_muted(bool muted) override {
    pulse::connection_t connection;
    std::string problem;
    if (!connection.connect("korvane output", problem)) return false;
    pulse::lock_t guard(connection);
    set_result_t result{connection.loop()};
    if (!connection.wait(pa_context_set_sink_mute_by_name(connection.context(), "@DEFAULT_SINK@",
                                                          muted ? 1 : 0, on_set, &result))) {
      return false;
    }
    return result.ok;
  }
};

}  // namespace

std::unique_ptr<i_audio_output_t> make_pulse_audio_output() {
  return std::make_unique<pulse_output_t>();
}

}  // namespace platform
