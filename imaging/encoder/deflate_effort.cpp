#include "imaging/encoder/deflate_effort.h"

namespace imaging {

deflate_effort_t::deflate_effort_t(base::deflate_stream_t& stream)
    : stream_(stream),
      in_(stream.total_in()),
      out_(stream.total_out()),
      frame_in_(stream.total_in()) {
  stream_.count_into(&cost_);
}

deflate_effort_t::~deflate_effort_t() { stream_.count_into(nullptr); }

void deflate_effort_t::after_write() {
  if (!counting_ || stream_.level() == 0 || probed_ || wait_ > 0 || stream_.literal_only() ||
      stream_.total_in() - in_ < probe_bytes)
    return;
  probed_ = true;
  stream_.flush();
  judge();
}

void deflate_effort_t::after_frame() {
  const std::uint64_t frame = stream_.total_in() - frame_in_;
  frame_in_ = stream_.total_in();
  probed_ = false;
  // Level 0 stores the bytes whichever the coding: nothing to choose, and
  // nothing to count. Bytes coded uncounted are not judged.
  const bool counting = stream_.level() != 0;
  if (counting != counting_) {
    counting_ = counting;
    stream_.count_into(counting ? &cost_ : nullptr);
    in_ = stream_.total_in();
    out_ = stream_.total_out();
    cost_.clear();
    return;
  }
  if (!counting_) return;
  // A few changed blocks after noise are most likely not noise.
  if (frame > 0 && frame < min_frame_bytes) stream_.set_literal_only(false);
  judge();
}

void deflate_effort_t::judge() {
  const std::uint64_t in = stream_.total_in() - in_;
  const std::uint64_t out = stream_.total_out() - out_;
  const double literal = cost_.bytes();
  in_ = stream_.total_in();
  out_ = stream_.total_out();
  cost_.clear();
  if (in < min_frame_bytes) return;
  const double ratio = static_cast<double>(out) / static_cast<double>(in);
  if (!stream_.literal_only()) {
    search_gain_ = static_cast<double>(out) / literal;
    if (wait_ > 0) {
      --wait_;
    } else if (ratio >= poor_ratio && literal <= static_cast<double>(out) * keep_within) {
      stream_.set_literal_only(true);
      trial_ = true;
      literal_frames_ = 0;
    }
    return;
  }
  // Held to what the search made of bytes estimated alike, not to its
  // ratio on other content.
  const bool costs_more = static_cast<double>(out) > literal * search_gain_ * keep_within;
  if (costs_more || ratio < poor_ratio) {
    // A failed trial waits before the next; changed content may try at once.
    wait_ = trial_ && costs_more ? recheck_frames : 0;
    stream_.set_literal_only(false);
    return;
  }
  trial_ = false;
  if (++literal_frames_ >= recheck_frames) stream_.set_literal_only(false);
}

}  // namespace imaging
