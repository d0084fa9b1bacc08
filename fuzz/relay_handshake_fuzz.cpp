// The relay's side of a link's first exchange, as the client reads it: the
// version answer to our hello, then acceptance or refusal, from a byte
// stream (u16 frames, as every relay link). Only the documented outcomes may
// come out, each with its packet.

#include <algorithm>
#include <cstring>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fuzz/fuzz_check.h"
#include "net/hello_settings.h"
#include "net/packet_stream.h"
#include "relay/link/relay_handshake.h"

namespace {

// Hands out the input, then end of stream; takes every write.
class input_stream_t : public tqnet::stream_t {
 public:
  input_stream_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  result_t write(const void*, uint32_t n, uint32_t& written) override {
    written = n;
    return result_t::from_result_code(result_success);
  }
  result_t read(void* buffer, uint32_t n, uint32_t& got) override {
    got = static_cast<uint32_t>(std::min<size_t>(n, size_ - position_));
    if (got == 0 && n != 0) return result_t::from_result_code(result_closed);
    std::memcpy(buffer, data_ + position_, got);
    position_ += got;
    return result_t::from_result_code(result_success);
  }
  void want_writable() override { post_writable(); }
  void want_readable() override { post_readable(); }
  uint64_t bytes_sent() override { return 0; }
  uint64_t bytes_received() override { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class quiet_settings_t : public tqnet::i_hello_settings_t {
 public:
  std::uint8_t hello_value() override { return 0; }
  bool short_timeouts() override { return true; }
  base::string_t custom_client_id() override { return "fuzz"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    tqnet::stream_ref_t inner(new input_stream_t(data, size));
    base::auto_acquire_t<tqnet::packet_stream_t> stream(
        new tqnet::packet_stream_t(tqnet::framing_u16));
    stream->set_base_stream(inner);
    quiet_settings_t settings;
    const tqnet::relay_handshake_outcome_t outcome = tqnet::relay_handshake(
        *stream, settings, false, base::deadline_t::starting_now(1000), "fuzz");
    if (result_is_success(outcome.result)) {
      FUZZ_CHECK(outcome.accept && !outcome.refuse);
      FUZZ_CHECK(outcome.version >= 2 && outcome.version <= 3);
    } else if (outcome.result == result_t::from_result_code(result_terminated)) {
      FUZZ_CHECK(outcome.refuse && !outcome.accept);
    } else {
      FUZZ_CHECK(!outcome.accept && !outcome.refuse);
    }
  });
  scheduler.run();
  return 0;
}
