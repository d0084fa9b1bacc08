#include "session/outgoing/recording_start.h"

#include <gtest/gtest.h>

#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

TEST(outgoing_recording_start, switches_peers_and_folders) {
  struct case_t {
    const char* feature;
    const char* auto_start;
    const char* path_cfg;
    std::uint16_t os_code;
    std::uint64_t bits;
    bool playback;
    bool recorded;
    const char* folder;
  } cases[] = {
      {"true", "1", "1", 1, 0, false, true, "/default"},
      {"true", "1", "2", 1, 0, false, true, "/chosen"},
      {"false", "1", "1", 1, 0, false, false, "/default"},
      {"true", "0", "1", 1, 0, false, false, "/default"},
      {"true", "2", "1", 1, 0, false, false, "/default"},
      {"true", "1", "1", 1, 0, true, false, "/default"},
      // A peer of system 5 with bit 31 refuses; either alone does not.
      {"true", "1", "1", 5, 1ull << 31, false, false, "/default"},
      {"true", "1", "1", 5, 0, false, true, "/default"},
      {"true", "1", "1", 1, 1ull << 31, false, true, "/default"},
  };
  for (const case_t& c : cases) {
    test::settings_provider_t settings;
    settings.set_user("tq.features.sess_record", c.feature);
    settings.set_user("tq.recording.auto_start.outgoing", c.auto_start);
    settings.set_user("tq.recording.path_cfg", c.path_cfg);
    settings.set_user("tq.recording.path", "/chosen");
    capabilities_t peer;
    peer.os_code = c.os_code;
    peer.bits = c.bits;
    const outgoing_recording_packet_t packet = outgoing_recording_start(
        settings.provider.get(), peer, c.playback, [] { return base::string_t("/default"); });
    EXPECT_EQ(packet.auto_start, c.recorded) << c.feature << c.auto_start << c.os_code;
    EXPECT_STREQ(packet.path.c_str(), c.folder) << c.path_cfg;
  }
  // Without settings nothing records.
  EXPECT_FALSE(outgoing_recording_start(nullptr, capabilities_t(), false).auto_start);
}

}  // namespace
}  // namespace app
