#include "app/recording/recording_audio.h"

namespace app {

namespace {

const char* logger_name() { return "recording_audio"; }

}  // namespace

recording_audio_impl_t::recording_audio_impl_t() : logger_(logger_name) {
  logger_.debug("screen recordings carry no audio on this platform");
}

recording_audio_impl_t::~recording_audio_impl_t() = default;

recording_audio_t::recording_audio_t(std::unique_ptr<recording_audio_impl_t> implementation)
    : logger_(logger_name), implementation_(implementation.release()) {}

recording_audio_t::~recording_audio_t() {
  if (implementation_ != nullptr) {
    delete implementation_;
    implementation_ = nullptr;
  }
}

}  // namespace app
