#include "session/incoming/privacy_background.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/crypto/digest.h"
#include "imaging/png/png_image.h"
#include "protocol/records/wire_bytes_test_util.h"
#include "session/incoming/incoming_test_util.h"

namespace app {
namespace {

struct answer_t {
  std::uint8_t queue;
  test::bytes_t bytes;
};

imaging::image_t solid_picture(std::int32_t width, std::int32_t height) {
  imaging::image_t picture(width, height, imaging::format_bgrx);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = picture.pixel(x, y);
      pixel[0] = static_cast<std::uint8_t>(x);
      pixel[1] = static_cast<std::uint8_t>(y);
      pixel[2] = 0x40;
      pixel[3] = 0xFF;
    }
  }
  return picture;
}

struct background_fixture_t : ::testing::Test {
  background_fixture_t() {
    const std::string defaults = "tq.privacy.bkgnd.show=1\n";
    settings.provider.add_layer(2,
                                std::make_unique<config::config_text_layer_t>(
                                    defaults.data(), static_cast<std::uint32_t>(defaults.size())));
  }
  std::vector<answer_t> ask(std::uint32_t width, std::uint32_t height,
                            const base::auto_blob_t& digest = {}, std::uint32_t flags = 0x3D) {
    background.on_request(thumbnail_packet_t::request(width, height, digest), flags);
    std::vector<answer_t> out;
    out.swap(answers);
    return out;
  }
  static test::bytes_t status(thumbnail_packet_t::kind_t kind) {
    return test::packet_bytes(thumbnail_packet_t::status(kind));
  }

  test::settings_t settings;
  imaging::image_t picture = solid_picture(300, 200);
  std::vector<answer_t> answers;
  privacy_background_t background{&settings.provider, [this] { return picture; },
                                  [this](const tqnet::packet_t& packet, std::uint8_t queue) {
                                    answers.push_back({queue, test::packet_bytes(packet)});
                                  }};
};

TEST_F(background_fixture_t, pictures_below_512_are_served_and_an_equal_digest_gets_nothing) {
  std::vector<answer_t> sent = ask(511, 511);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].queue, 6);
  auto answer = test::read_packet_as<thumbnail_packet_t>(sent[0].bytes);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, thumbnail_packet_t::kind_answer);
  EXPECT_EQ(answer->digest, base::sha256(answer->image));
  const imaging::image_t png = imaging::decode_png(answer->image.data(), answer->image.size());
  EXPECT_EQ(png.width(), 511);
  EXPECT_EQ(png.height(), 511);

  // The peer holds that picture already.
  EXPECT_TRUE(ask(511, 511, answer->digest).empty());
  // A changed picture is sent again.
  picture = solid_picture(10, 10);
  EXPECT_EQ(ask(511, 511, answer->digest).size(), 1u);
}

TEST_F(background_fixture_t, refusals) {
  const test::bytes_t refused = status(thumbnail_packet_t::kind_refused);
  for (auto [w, h] : {std::pair{512u, 100u}, {100u, 512u}, {0xFFFFFFFFu, 1u}}) {
    std::vector<answer_t> sent = ask(w, h);
    ASSERT_EQ(sent.size(), 1u) << w << "x" << h;
    EXPECT_EQ(sent[0].bytes, refused);
    EXPECT_EQ(sent[0].queue, 3);
  }
  // No desktop picture at all.
  picture = imaging::image_t();
  ASSERT_EQ(ask(64, 64).size(), 1u);
  picture = solid_picture(8, 8);
  // Switched off: kind 2, then kind 3; another value: kind 3.
  settings.put("tq.privacy.bkgnd.show", "0");
  std::vector<answer_t> sent = ask(64, 64);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, status(thumbnail_packet_t::kind_off));
  EXPECT_EQ(sent[1].bytes, refused);
  settings.put("tq.privacy.bkgnd.show", "4");
  sent = ask(64, 64);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, refused);
  // Not a desktop session: ignored.
  EXPECT_TRUE(ask(64, 64, {}, 0x20).empty());
}

TEST(recording_auto_start, switches_and_folders) {
  const recording_folders_t folders{[] { return base::string_t("/user/rec"); },
                                    [] { return base::string_t("/system/rec"); }};
  struct row_t {
    const char* what;
    std::vector<std::pair<const char*, const char*>> settings;
    bool console_user;
    bool start;
    const char* folder;
  };
  const row_t rows[] = {
      {"defaults", {{"tq.features.sess_record", "true"}}, true, false, "/user/rec"},
      {"auto start",
       {{"tq.features.sess_record", "true"}, {"tq.recording.auto_start.incoming", "1"}},
       true,
       true,
       "/user/rec"},
      {"recording not offered",
       {{"tq.features.sess_record", "false"}, {"tq.recording.auto_start.incoming", "1"}},
       true,
       false,
       "/user/rec"},
      {"no such setting: not offered",
       {{"tq.recording.auto_start.incoming", "1"}},
       true,
       false,
       "/user/rec"},
      {"own folder",
       {{"tq.features.sess_record", "true"},
        {"tq.recording.path_cfg", "2"},
        {"tq.recording.path", "/mine"}},
       true,
       false,
       "/mine"},
      {"own folder not chosen",
       {{"tq.features.sess_record", "true"},
        {"tq.recording.path_cfg", "1"},
        {"tq.recording.path", "/mine"}},
       true,
       false,
       "/user/rec"},
      {"nobody at the console",
       {{"tq.features.sess_record", "true"},
        {"tq.recording.auto_start.incoming", "1"},
        {"tq.recording.path_cfg", "2"},
        {"tq.recording.path", "/mine"}},
       false,
       false,
       "/system/rec"},
      {"nobody at the console, admin switch",
       {{"tq.features.sess_record", "true"}, {"tq.recording.auto_start.incoming.admin", "1"}},
       false,
       true,
       "/system/rec"},
  };
  for (const row_t& row : rows) {
    config::config_provider_t provider;
    provider.add_layer(6, std::make_unique<config_test::memory_layer_t>());
    provider.add_layer(7, std::make_unique<config_test::memory_layer_t>());
    for (const auto& [key, value] : row.settings) {
      provider.set(std::string(key).find(".admin") != std::string::npos ? 6 : 7, key, value);
    }
    const incoming_recording_packet_t packet =
        recording_auto_start(&provider, row.console_user, folders);
    EXPECT_EQ(packet.auto_start, row.start) << row.what;
    EXPECT_EQ(packet.path, row.folder) << row.what;
  }
}

}  // namespace
}  // namespace app
