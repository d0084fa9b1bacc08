#include "base/wire/deflate_stream.h"

#include <cstring>

namespace base {

namespace {

constexpr uint32_t output_step = 128 * 1024;
constexpr int window_bits = 15;
// zlib's default. Level 9 doubles the hash table and measured 12-15 % slower
// on screen contents without compressing them better; the level is not
// visible in the stream, so any peer decodes either.
constexpr int memory_level = 8;

}  // namespace

deflate_stream_t::deflate_stream_t(byte_buffer_t& output) : logger_("deflate"), output_(&output) {
  std::memset(&stream_, 0, sizeof(stream_));
  int code = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, memory_level,
                          Z_DEFAULT_STRATEGY);
  if (code != Z_OK) logger_.explode("Failed to create an zlib stream (%i).", code);
}

deflate_stream_t::~deflate_stream_t() { deflateEnd(&stream_); }

void deflate_stream_t::prepare_step() {
  uint8_t* space = output_->prepare(output_step);
  if (!space) logger_.explode("Compressed output does not fit its buffer.");
  stream_.next_out = space;
  stream_.avail_out = output_step;
}

void deflate_stream_t::commit_step() {
  output_->commit(output_step - stream_.avail_out);
  // The buffer may move before the next call: zlib must not keep pointing into it.
  stream_.next_out = nullptr;
}

void deflate_stream_t::run(int flush_mode) {
  do {
    prepare_step();
    if (deflate(&stream_, flush_mode) == Z_STREAM_ERROR) logger_.explode("error in stream");
    commit_step();
  } while (stream_.avail_out == 0);
  if (stream_.avail_in != 0) logger_.explode("unprocessed data left");
  stream_.next_in = nullptr;
}

void deflate_stream_t::write(const void* data, uint32_t n) {
  if (n == 0) return;
  if (cost_) cost_->add(static_cast<const uint8_t*>(data), n);
  stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  stream_.avail_in = n;
  run(Z_NO_FLUSH);
  pending_ = true;
}

void deflate_stream_t::flush() {
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  run(Z_SYNC_FLUSH);
  pending_ = false;
}

void deflate_stream_t::flush_if_pending() {
  if (pending_) flush();
}

void deflate_stream_t::set_level(int level) {
  if (set_params(level, strategy_)) level_ = level;
}

void deflate_stream_t::set_literal_only(bool literal_only) {
  const int strategy = literal_only ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY;
  if (strategy != strategy_ && set_params(level_, strategy)) strategy_ = strategy;
}

bool deflate_stream_t::set_params(int level, int strategy) {
  // Changing the parameters first completes the block compressed with the
  // old ones, which zlib writes to the output: give it space there.
  int code;
  do {
    prepare_step();
    code = deflateParams(&stream_, level, strategy);
    commit_step();
  } while (code == Z_BUF_ERROR && stream_.avail_out == 0);
  if (code != Z_OK) {
    logger_.warning("Could not change the compression level to %i (%i).", level, code);
    return false;
  }
  return true;
}

}  // namespace base
