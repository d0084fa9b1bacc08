// The receiving end of session audio: packets 0x12 (encoded frames, read by
// the channel's registry and decoded by Opus) and 0x43 (stream control) in
// any order and numbering, through the gate into playback, with pulls in
// between. Nothing may wait without bound and every pull is one frame.
//
// Input: records of a length byte and that many bytes, each a packet's
// image (id byte and fields); a record whose length byte is odd is followed
// by one pull.

#include <cstring>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/error/exception.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/data_reader.h"
#include "channels/audio/audio_gate.h"
#include "channels/audio/session_audio.h"
#include "fuzz/fuzz_check.h"
#include "platform/audio/audio_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/peer/feature_packets.h"

namespace {

base::event_dispatcher_t& dispatcher() {
  static base::event_dispatcher_t* d = [] {
    auto* made = new base::event_dispatcher_t(1);
    made->start();
    return made;
  }();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::wake_pipe_t wake;
  platform::test::pulled_audio_playback_t output;
  app::test::fake_packet_link_t link;
  app::session_audio_t playback(&output, &dispatcher(), 0, 1);
  app::audio_gate_t gate(&link, &dispatcher(), &wake, &playback);
  base::test::on_control_thread(dispatcher(), [&] {
    playback.start();
    gate.start();
  });
  std::size_t at = 0;
  std::uint32_t records = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    const bool pull = (data[at] & 1) != 0;
    const std::vector<std::uint8_t> bytes(data + at + 1, data + at + 1 + n);
    at += 1 + n;
    ++records;
    if (!bytes.empty() && bytes[0] == 0x43) {
      base::prot::data_reader_be_t reader(bytes.data() + 1, static_cast<std::uint32_t>(n - 1));
      try {
        gate.push_control(base::auto_acquire_t<app::feature_control_packet_t>(
            new app::feature_control_packet_t(reader)));
      } catch (const base::exception_t&) {
        // A short control packet is refused whole.
      }
    } else {
      link.deliver(bytes);
    }
    FUZZ_CHECK(gate.backlog() <= app::audio_gate_t::max_backlog);
    FUZZ_CHECK(playback.queued() <= records);
    if (pull && output.running()) {
      FUZZ_CHECK(output.pull_frames(1).size() == 960u * 2u);
    }
  }
  base::test::on_control_thread(dispatcher(), [&] {
    gate.stop();
    playback.stop();
  });
  return 0;
}
