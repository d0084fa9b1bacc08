#include "app/recording/recording_audio.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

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

TEST(recording_audio, silent_operations_change_nothing) {
  channel_t channel;
  owner_t owner;
  provider_t provider;
  recording_audio_t audio(channel, owner, provider);
  recording_audio_impl_t* impl = audio.implementation();
  ASSERT_NE(impl, nullptr);

  base::auto_acquire_t<screen_recording_packet_t> packet(
      new screen_recording_packet_t(screen_recording_packet_t::kind_recording_audio_on));
  audio.start();
  for (int round = 0; round < 2; ++round) {
    audio.on_recording_packet(packet);
    audio.resync();
  }
  EXPECT_EQ(audio.implementation(), impl);
  EXPECT_EQ(packet->ref_count(), 1u);
  EXPECT_EQ(packet->kind(), screen_recording_packet_t::kind_recording_audio_on);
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

TEST(screen_recording_packet, header_and_round_trip) {
  const screen_recording_packet_t packet(screen_recording_packet_t::kind_microphone_on);
  EXPECT_EQ(packet.header(), 0x7B00);
  EXPECT_EQ(packet.id(), 0x7b);
  EXPECT_EQ(packet.revision(), 0);

  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  packet.write_fields(writer);
  ASSERT_EQ(buffer.size(), 2u);
  base::prot::data_reader_be_t reader(buffer);
  const screen_recording_packet_t read(reader);
  EXPECT_EQ(read.kind(), 12);

  const std::uint8_t wrong_revision[] = {1, 10};
  base::prot::data_reader_be_t bad(wrong_revision, 2);
  EXPECT_THROW(screen_recording_packet_t{bad}, base::prot::invalid_revision_t);
  const std::uint8_t short_packet[] = {0};
  base::prot::data_reader_be_t truncated(short_packet, 1);
  const screen_recording_packet_t cut(truncated);
  EXPECT_TRUE(truncated.failed());
  base::prot::data_reader_be_t throwing(short_packet, 1);
  throwing.set_throw_on_error(true);
  EXPECT_THROW(screen_recording_packet_t{throwing}, base::prot::data_stream_exception_t);
}

}  // namespace
