#include "app/recording/recording_audio.h"

#include <gtest/gtest.h>

namespace {

using app::recording_audio_impl_t;
using app::recording_audio_t;
using app::screen_recording_packet_t;

// Stand-ins for what the incoming session passes.
struct channel_t {};
struct owner_t {};
struct provider_t {};

int impl_deletions = 0;

class counting_impl_t : public recording_audio_impl_t {
 public:
  ~counting_impl_t() override { ++impl_deletions; }
};

// start, on_recording_packet and resync have no body on this platform:
// only what construction does is tested.
TEST(recording_audio, the_session_constructor_builds_the_silent_implementation) {
  channel_t channel;
  owner_t owner;
  provider_t provider;
  recording_audio_t audio(channel, owner, provider);
  EXPECT_NE(audio.implementation(), nullptr);
}

TEST(recording_audio, deleting_the_component_deletes_its_implementation_once) {
  impl_deletions = 0;
  {
    recording_audio_t audio(std::make_unique<counting_impl_t>());
    EXPECT_NE(audio.implementation(), nullptr);
  }
  EXPECT_EQ(impl_deletions, 1);
  {
    recording_audio_t without(nullptr);
    EXPECT_EQ(without.implementation(), nullptr);
  }
  EXPECT_EQ(impl_deletions, 1);
}

TEST(screen_recording_packet, header_and_command) {
  // The wire form is tested with the packet itself (protocol/service).
  const screen_recording_packet_t packet(screen_recording_packet_t::kind_microphone_on);
  EXPECT_EQ(packet.header(), 0x7B00);
  EXPECT_EQ(packet.kind(), 12);
}

}  // namespace
