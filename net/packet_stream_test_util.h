#pragma once
// A packet stream over one end of a fresh pipe pair, on the calling fiber;
// the far end scripts the peer with raw bytes.

#include <cstdint>

#include "net/packet_stream.h"
#include "net/pipe_stream_test_util.h"

namespace tqnet::test {

struct framed_pipe_t {
  framed_pipe_t(std::uint32_t mode, bool reading) : stream(new packet_stream_t(mode)) {
    pipe_stream_t::make_pair(near, far);
    stream->set_base_stream(near);
    if (reading) stream->start_reading(true);
  }

  pipe_ref_t near;
  pipe_ref_t far;
  packet_stream_ref_t stream;
};

}  // namespace tqnet::test
