#include "imaging/encoder/deflate_effort.h"

namespace imaging {

void deflate_effort_t::after_write(base::deflate_stream_t& stream) {
  if (probed_ || wait_ > 0 || stream.literal_only() || stream.total_in() - in_ < probe_bytes)
    return;
  probed_ = true;
  stream.flush();
  judge(stream);
}

void deflate_effort_t::after_frame(base::deflate_stream_t& stream) {
  judge(stream);
  probed_ = false;
}

void deflate_effort_t::judge(base::deflate_stream_t& stream) {
  const std::uint64_t in = stream.total_in() - in_;
  const std::uint64_t out = stream.total_out() - out_;
  in_ = stream.total_in();
  out_ = stream.total_out();
  if (in < min_frame_bytes) return;
  const double ratio = static_cast<double>(out) / static_cast<double>(in);
  if (!stream.literal_only()) {
    searched_ratio_ = ratio;
    if (wait_ > 0) {
      --wait_;
    } else if (ratio >= poor_ratio) {
      stream.set_literal_only(true);
      trial_ = true;
      literal_frames_ = 0;
    }
    return;
  }
  const bool costs_more = ratio > searched_ratio_ * keep_within;
  if (costs_more || ratio < poor_ratio) {
    // A failed trial waits before the next; changed content may try at once.
    wait_ = trial_ && costs_more ? recheck_frames : 0;
    stream.set_literal_only(false);
    return;
  }
  trial_ = false;
  if (++literal_frames_ >= recheck_frames) stream.set_literal_only(false);
}

}  // namespace imaging
