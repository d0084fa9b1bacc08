#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/pulse/pulse_connection.h"

namespace platform {

namespace {

class pulse_playback_t : public i_audio_playback_t {
 public:
  pulse_playback_t(const audio_format_t& format, audio_pull_t pull)
      : format_(format),
        pull_(std::move(pull)),
        frame_(format.frames_per_20ms() * format.channels),
        offset_(frame_.size() * 2) {}

  ~pulse_playback_t() override {
    if (stream_ == nullptr) return;
    // Callbacks run with the loop locked, so none runs past this point.
    pulse::lock_t guard(connection_);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  bool start(const std::string& device, std::string& problem) {
    if (!connection_.connect("korvane playback", problem)) return false;
    pulse::lock_t guard(connection_);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, format_.sample_rate,
                              static_cast<std::uint8_t>(format_.channels)};
    stream_ = pa_stream_new(connection_.context(), "session sound", &spec, nullptr);
    if (stream_ == nullptr) {
      problem = "PulseAudio refused the playback stream";
      return false;
    }
    pa_stream_set_write_callback(stream_, on_write, this);
    // Two frames in the server: the reserve lives in the caller's queue.
    const auto frame_bytes = static_cast<std::uint32_t>(frame_.size() * 2);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = 2 * frame_bytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = frame_bytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, device.empty() ? nullptr : device.c_str(), &attr,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      problem = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(connection_.context()));
      return false;
    }
    return true;
  }

 private:
  static void on_write(pa_stream* stream, std::size_t bytes, void* data) {
    auto* self = static_cast<pulse_playback_t*>(data);
    const std::size_t frame_bytes = self->frame_.size() * 2;
    // Exactly what the server asks for; a frame cut by a request is finished
    // by the next one. The bound only guards a huge request.
    for (int round = 0; bytes > 0 && round < 256; ++round) {
      if (self->offset_ == frame_bytes) {
        if (!self->pull_(self->frame_.data(), self->format_.frames_per_20ms())) {
          std::fill(self->frame_.begin(), self->frame_.end(), std::int16_t{0});
        }
        self->offset_ = 0;
      }
      const std::size_t n = std::min(bytes, frame_bytes - self->offset_);
      const auto* at = reinterpret_cast<const std::uint8_t*>(self->frame_.data()) + self->offset_;
      if (pa_stream_write(stream, at, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      self->offset_ += n;
      bytes -= n;
    }
  }

  audio_format_t format_;
  audio_pull_t pull_;
  std::vector<std::int16_t> frame_;
  // Bytes of frame_ already written; a whole frame means none is left.
  std::size_t offset_;
  pulse::connection_t connection_;
  pa_stream* stream_ = nullptr;
};

class pulse_playback_factory_t : public i_audio_playback_factory_t {
 public:
  explicit pulse_playback_factory_t(std::string device) : device_(std::move(device)) {}

  std::unique_ptr<i_audio_playback_t> start(const audio_format_t& format,
                                            audio_pull_t pull) override {
    if (format.bits != 16 || format.channels < 1 || format.channels > 2) return nullptr;
    auto stream = std::make_unique<pulse_playback_t>(format, std::move(pull));
    std::string problem;
    if (!stream->start(device_, problem)) return nullptr;
    return stream;
  }

 private:
  std::string device_;
};

}  // namespace

std::unique_ptr<i_audio_playback_factory_t> make_pulse_audio_playback(const std::string& device) {
  return std::make_unique<pulse_playback_factory_t>(device);
}

}  // namespace platform
