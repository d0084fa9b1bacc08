#pragma once
// One end of a tagged link for tests: a pipe end, a packet stream over it
// and a channel with the network packet table, all on the calling fiber;
// and the far pipe end to script the peer with raw bytes.

#include <string>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "net/packet_stream.h"
#include "net/pipe_stream_test_util.h"

namespace tqnet::test {

struct channel_end_t {
  explicit channel_end_t(const pipe_ref_t& pipe, bool reading = true)
      : stream(new packet_stream_t(framing_u16)) {
    stream->set_base_stream(pipe);
    channel = new packet_channel_t(stream.get(), true);
    register_network_packet_types(*channel);
    if (reading) stream->start_reading(true);
  }
  ~channel_end_t() { channel->detach(); }

  packet_stream_ref_t stream;
  packet_channel_ref_t channel;
};

// Frames of mode 2 as the peer would send them.
inline void write_frames(pipe_stream_t& pipe, const std::vector<base::test::bytes_t>& frames) {
  for (const base::test::bytes_t& frame : frames) {
    const std::uint8_t prefix[2] = {static_cast<std::uint8_t>(frame.size() >> 8),
                                    static_cast<std::uint8_t>(frame.size())};
    std::uint32_t n = 0;
    pipe.write(prefix, 2, n);
    if (!frame.empty()) pipe.write(frame.data(), static_cast<std::uint32_t>(frame.size()), n);
  }
}

// Every byte that reached `pipe` so far.
inline base::test::bytes_t read_all_bytes(pipe_stream_t& pipe) {
  base::test::bytes_t out;
  std::uint8_t buffer[4096];
  for (;;) {
    std::uint32_t got = 0;
    if (!result_is_success(pipe.read(buffer, sizeof buffer, got)) || got == 0) return out;
    out.insert(out.end(), buffer, buffer + got);
  }
}

}  // namespace tqnet::test
