#include "base/wire/inflate_stream.h"

#include <cstring>

namespace base {

namespace {

// zlib copies up to 32 KiB of every call's output into its window; larger
// steps mean fewer calls and so fewer copies (16 KiB steps cost 6-9 % on a
// full screen against a one-shot uncompress).
constexpr uint32_t output_step = 128 * 1024;

}  // namespace

inflate_stream_t::inflate_stream_t() : logger_("inflate") {
  std::memset(&stream_, 0, sizeof(stream_));
  int code = inflateInit(&stream_);
  if (code != Z_OK) logger_.explode("Could not create a zlib decompressor (%i).", code);
}

inflate_stream_t::inflate_stream_t(byte_buffer_t& input) : inflate_stream_t() { input_ = &input; }

inflate_stream_t::~inflate_stream_t() { inflateEnd(&stream_); }

void inflate_stream_t::reset() {
  if (inflateReset(&stream_) != Z_OK) logger_.explode("Could not reset a zlib decompressor.");
  broken_ = false;
  finished_ = false;
  output_left_ = 0;
}

void inflate_stream_t::corrupt(int code) {
  broken_ = true;
  const char* detail = stream_.msg ? stream_.msg : "";
  logger_.error("Corrupt compressed data (%i): %s", code, detail);
  throw inflate_exception_t(string_t::format("Corrupt compressed data: %s",
                                             code == Z_NEED_DICT ? "needs a dictionary" : detail));
}

void inflate_stream_t::read(void* destination, uint32_t n) {
  if (n == 0) return;
  output_left_ = n;
  if (broken_) corrupt(Z_DATA_ERROR);
  uint32_t available = input_ ? input_->size() : 0;
  stream_.next_in = available ? input_->peek(0) : nullptr;
  stream_.avail_in = available;
  stream_.next_out = static_cast<Bytef*>(destination);
  stream_.avail_out = n;
  int code = inflate(&stream_, Z_NO_FLUSH);
  output_left_ = stream_.avail_out;
  uint32_t taken = available - stream_.avail_in;
  // Neither pointer may outlive this call: both buffers can move.
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  stream_.next_out = nullptr;
  switch (code) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible: more input or more space needed
      break;
    case Z_STREAM_END:
      finished_ = true;
      break;
    case Z_MEM_ERROR:
      logger_.explode("Out of memory while decompressing.");
    case Z_STREAM_ERROR:
      logger_.explode("error in stream");
    default:
      // Z_DATA_ERROR, and Z_NEED_DICT: no dictionary is ever agreed on, so
      // such a stream cannot be decoded either.
      output_left_ = n;
      corrupt(code);
  }
  if (taken) input_->consume(taken);
}

void inflate_stream_t::read_all(byte_buffer_t& output) {
  do {
    uint8_t* space = output.prepare(output_step);
    if (!space) logger_.explode("Decompressed output does not fit its buffer.");
    read(space, output_step);
    output.commit(output_step - output_left_);
  } while (output_left_ == 0);
}

}  // namespace base
