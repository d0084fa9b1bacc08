#pragma once
// The decompressor of a never-finished zlib stream: decodes what an input
// buffer holds into caller memory or into another buffer.

#include <zlib.h>

#include <cstdint>

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"

namespace base {

// Thrown for input that is not a valid zlib stream.
class inflate_exception_t : public exception_t {
 public:
  explicit inflate_exception_t(const string_t& message) : exception_t(message) {}
};

class inflate_stream_t {
 public:
  // zlib format; the window size comes from the stream header. The input
  // buffer is not owned and may be attached later.
  inflate_stream_t();
  explicit inflate_stream_t(byte_buffer_t& input);
  ~inflate_stream_t();
  inflate_stream_t(const inflate_stream_t&) = delete;
  inflate_stream_t& operator=(const inflate_stream_t&) = delete;

  void set_input(byte_buffer_t& input) { input_ = &input; }

  // Decodes from the input into at most n bytes at `destination` and
  // consumes the input bytes zlib took; n = 0 does nothing. Corrupt input
  // throws inflate_exception_t: nothing is consumed, and the stream stays
  // broken (every later read throws) until `reset`.
  void read(void* destination, uint32_t n);
  // How many of the n bytes of the last read were not written.
  uint32_t output_left() const { return output_left_; }
  // Decodes everything the input allows into `output`. On corrupt input it
  // throws as `read`; what that last step decoded is not appended. It sets
  // no bound on what it appends: only for streams the program made itself
  // (tests, benchmarks); a peer's or a file's data goes through `read`.
  void read_all(byte_buffer_t& output);

  bool broken() const { return broken_; }
  // The peer ended its stream; later input is not decoded.
  bool finished() const { return finished_; }
  // Starts over for a new stream; the input buffer is left as it is.
  void reset();

 private:
  [[noreturn]] void corrupt(int code);

  logger_t logger_;
  z_stream stream_;
  byte_buffer_t* input_ = nullptr;
  uint32_t output_left_ = 0;
  bool broken_ = false;
  bool finished_ = false;
};

}  // namespace base
