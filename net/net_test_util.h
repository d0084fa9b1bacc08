#pragma once
// Helpers of the network tests (included by tests only).

#include <gtest/gtest.h>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/timer.h"

namespace tqnet::test {

using fiber::test::run_on_fiber;

// The next message for which `accept` returns true, within `timeout_ms`;
// others are dropped. Empty on time-out or quit.
template <class F>
fiber::msg_ref_t receive_matching(F accept, std::uint32_t timeout_ms = 5000) {
  fiber::timer_t timer;
  timer.start(timeout_ms);
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return fiber::msg_ref_t();
    if (accept(msg)) return msg;
  }
}

}  // namespace tqnet::test

#include <algorithm>
#include <cstring>
#include <string>

#include "net/stream.h"

namespace tqnet::test {

// A stream over in-memory bytes: reads hand out `input` (then end of
// stream), writes collect in `output`, readiness is answered at once.
class memory_stream_t : public stream_t {
 public:
  explicit memory_stream_t(std::string in = "") : input(std::move(in)) {}
  result_t write(const void* data, std::uint32_t n, std::uint32_t& written) override {
    output.append(static_cast<const char*>(data), n);
    written = n;
    return result_t::from_result_code(result_success);
  }
  result_t read(void* buffer, std::uint32_t n, std::uint32_t& got) override {
    got = static_cast<std::uint32_t>(std::min<std::size_t>(n, input.size() - position));
    if (got == 0 && n != 0) return result_t::from_result_code(result_closed);
    std::memcpy(buffer, input.data() + position, got);
    position += got;
    return result_t::from_result_code(result_success);
  }
  void want_writable() override { post_writable(); }
  void want_readable() override { post_readable(); }
  std::uint64_t bytes_sent() override { return output.size(); }
  std::uint64_t bytes_received() override { return position; }
  std::string rest() const { return input.substr(position); }

  std::string input;
  std::size_t position = 0;
  std::string output;
};

}  // namespace tqnet::test
