#pragma once
// Whether a slice stream searches for repeats. On content such as
// full-screen noise zlib's search finds next to nothing and takes most of a
// frame's coding time, while literal (Huffman-only) coding makes as few
// bytes or a few per cent more, several times faster. The stream's own
// figures of each frame decide: a frame that compressed poorly under the
// search tries literal coding next; literal coding stays while it makes at
// most a few per cent more bytes than the search did and the content stays
// as poor, and the search gets a frame again now and then. Either way the
// stream stays one any inflater reads.

#include <cstdint>

#include "base/wire/deflate_stream.h"

namespace imaging {

class deflate_effort_t {
 public:
  // After data of a frame went into the stream: a frame under the search
  // that has taken probe_bytes is flushed there once and judged on them, so
  // a poor one goes literal for its rest instead of being searched whole.
  void after_write(base::deflate_stream_t& stream);
  // After a frame's flush: sets the stream's coding for the next frame.
  void after_frame(base::deflate_stream_t& stream);

  // Frames with fewer new bytes are cheap either way and too few to judge.
  static constexpr std::uint64_t min_frame_bytes = 32 * 1024;
  static constexpr std::uint64_t probe_bytes = 64 * 1024;
  // Output of at least this share of the input under the search counts as poor.
  static constexpr double poor_ratio = 0.5;
  // Literal coding may make this much more than the search did.
  static constexpr double keep_within = 1.03;
  // Judged frames between returns to the search while literal coding
  // stays, and before a failed trial is repeated.
  static constexpr std::uint32_t recheck_frames = 150;

 private:
  // Judges the bytes since the last judgement.
  void judge(base::deflate_stream_t& stream);

  std::uint64_t in_ = 0;
  std::uint64_t out_ = 0;
  double searched_ratio_ = 0;
  std::uint32_t literal_frames_ = 0;
  std::uint32_t wait_ = 0;
  bool trial_ = false;
  bool probed_ = false;
};

}  // namespace imaging
