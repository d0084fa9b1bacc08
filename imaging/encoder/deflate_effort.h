#pragma once
// Whether a slice stream searches for repeats. On content such as
// full-screen noise zlib's search finds next to nothing and takes most of a
// frame's coding time, while literal (Huffman-only) coding makes as few
// bytes or a few per cent more, several times faster. The choice is made on
// the same bytes: while the search runs, their byte counts tell what
// literal coding would have made of them, and literal coding takes over
// where that is at most a few per cent more than the search made. Literal
// coding stays while its own output keeps that promise and the content
// stays as poor; the search gets a frame again now and then. Either way
// the stream stays one any inflater reads.

#include <cstdint>

#include "base/wire/deflate_stream.h"
#include "base/wire/literal_cost.h"

namespace imaging {

class deflate_effort_t {
 public:
  // Counts the bytes written to `stream` from now on; the stream must
  // outlive this.
  explicit deflate_effort_t(base::deflate_stream_t& stream);
  ~deflate_effort_t();
  deflate_effort_t(const deflate_effort_t&) = delete;
  deflate_effort_t& operator=(const deflate_effort_t&) = delete;

  // After data of a frame went into the stream: a frame under the search
  // that has taken probe_bytes is flushed there once and judged on them, so
  // a poor one goes literal for its rest instead of being searched whole.
  void after_write();
  // After a frame's flush: sets the stream's coding for the next frame.
  void after_frame();

  // Fewer new bytes are cheap either way and too few to judge; a frame this
  // small (typing, say) goes back to the search.
  static constexpr std::uint64_t min_frame_bytes = 32 * 1024;
  static constexpr std::uint64_t probe_bytes = 64 * 1024;
  // Output of at least this share of the input counts as poor.
  static constexpr double poor_ratio = 0.5;
  // Literal coding may make this much more than the search did.
  static constexpr double keep_within = 1.03;
  // Judged frames between returns to the search while literal coding
  // stays, and before a failed trial is repeated.
  static constexpr std::uint32_t recheck_frames = 150;

 private:
  // Judges the bytes since the last judgement.
  void judge();

  base::deflate_stream_t& stream_;
  base::literal_cost_t cost_;
  std::uint64_t in_;
  std::uint64_t out_;
  std::uint64_t frame_in_;
  // The search's output per byte literal coding was estimated to make of
  // the same bytes, when it last ran: what literal output is held to.
  double search_gain_ = 0;
  std::uint32_t literal_frames_ = 0;
  std::uint32_t wait_ = 0;
  bool trial_ = false;
  bool probed_ = false;
  bool counting_ = true;
};

}  // namespace imaging
