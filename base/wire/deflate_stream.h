#pragma once
// A compressor that is never finished: one stream serves a long-lived
// channel, and each flush ends on a sync point up to which the peer's
// decompressor can decode everything. Output goes straight into the free
// space of a growable buffer.

#include <zlib.h>

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/literal_cost.h"

namespace base {

class deflate_stream_t {
 public:
  // zlib format, window 2^15, default level and strategy.
  // The output buffer is not owned and must outlive the stream.
  explicit deflate_stream_t(byte_buffer_t& output);
  ~deflate_stream_t();
  deflate_stream_t(const deflate_stream_t&) = delete;
  deflate_stream_t& operator=(const deflate_stream_t&) = delete;

  // Compresses n bytes without flushing; n = 0 does nothing.
  void write(const void* data, uint32_t n);
  // Emits everything pending, ending on a byte boundary with the sync
  // marker 00 00 FF FF. A flush with nothing new since the last one emits
  // nothing.
  void flush();
  void flush_if_pending();
  // Applies to the data written after it; a level zlib refuses is logged
  // and the old one stays.
  void set_level(int level);
  int level() const { return level_; }
  // Literal coding only (Huffman, no search for repeats) or zlib's default
  // search, at the current level, for the data written after it. Either
  // way the stream stays one any inflater reads.
  void set_literal_only(bool literal_only);
  bool literal_only() const { return strategy_ == Z_HUFFMAN_ONLY; }
  // The bytes written after it are also counted into `cost` (not owned;
  // null stops).
  void count_into(literal_cost_t* cost) { cost_ = cost; }

  // Bytes taken and produced since the stream began.
  uint64_t total_in() const { return stream_.total_in; }
  uint64_t total_out() const { return stream_.total_out; }

  // Data was written since the last flush.
  bool pending() const { return pending_; }

 private:
  // Runs deflate in 128 KiB output steps until it leaves space unused.
  void run(int flush_mode);
  // Gives zlib the next output step; deflate_stream.cpp's callers commit.
  void prepare_step();
  void commit_step();
  // Returns false (and logs) when zlib refuses the pair.
  bool set_params(int level, int strategy);

  logger_t logger_;
  z_stream stream_;
  byte_buffer_t* output_;
  literal_cost_t* cost_ = nullptr;
  bool pending_ = false;
  int level_ = Z_DEFAULT_COMPRESSION;
  int strategy_ = Z_DEFAULT_STRATEGY;
};

}  // namespace base
