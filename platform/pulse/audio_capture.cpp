#include <pulse/pulseaudio.h>

#include <atomic>

#include "platform/audio/audio.h"
#include "platform/pulse/pulse_connection.h"

namespace platform {

namespace {

class pulse_capture_t : public i_audio_capture_t {
 public:
  explicit pulse_capture_t(i_audio_capture_sink_t& sink) : sink_(sink) {}

  ~pulse_capture_t() override {
    if (stream_ != nullptr) {
      pulse::lock_t guard(connection_);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
  }

  bool start(std::string& problem) {
    if (!connection_.connect("korvane capture", problem)) return false;
    pulse::lock_t guard(connection_);
    const audio_format_t format;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, format.sample_rate,
                              static_cast<std::uint8_t>(format.channels)};
    stream_ = pa_stream_new(connection_.context(), "session sound", &spec, nullptr);
    if (stream_ == nullptr) {
      problem = "PulseAudio refused the record stream";
      return false;
    }
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_stream_set_state_callback(stream_, on_state, this);
    // 20 ms fragments keep the latency near one session audio frame.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(format.frames_per_20ms() * format.bytes_per_frame());
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_record(stream_, "@DEFAULT_MONITOR@", &attr, PA_STREAM_ADJUST_LATENCY) <
        0) {
      problem = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(connection_.context()));
      return false;
    }
    return true;
  }

 private:
  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<pulse_capture_t*>(data);
    // Everything readable now, one peek at a time; a hole is skipped.
    for (int round = 0; round < 64 && pa_stream_readable_size(stream) > 0; ++round) {
      const void* pcm = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &pcm, &bytes) < 0 || bytes == 0) break;
      if (pcm != nullptr) self->sink_.on_audio_frame(static_cast<const std::uint8_t*>(pcm), bytes);
      pa_stream_drop(stream);
    }
  }

  static void on_state(pa_stream* stream, void* data) {
    auto* self = static_cast<pulse_capture_t*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->stopped_) {
      self->stopped_ = true;
      self->sink_.on_stream_stopped(state == PA_STREAM_FAILED ? "the record stream failed"
                                                              : "the record stream ended");
    }
  }

  i_audio_capture_sink_t& sink_;
  pulse::connection_t connection_;
  pa_stream* stream_ = nullptr;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<i_audio_capture_t> start_pulse_audio_capture(i_audio_capture_sink_t& sink,
                                                             std::string& problem) {
  auto capture = std::make_unique<pulse_capture_t>(sink);
  if (!capture->start(problem)) return nullptr;
  return capture;
}

}  // namespace platform
