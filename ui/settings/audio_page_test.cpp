// The Audio page through its real widgets on a real store.

#include "ui/settings/audio_page.h"

#include "ui/settings/page_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

struct audio_case_t {
  const char* transmit;  // null: the built-in default
  const char* playback;
  bool forced;  // set by a policy instead of system.conf
  bool transmit_on, playback_on;
};

class audio_page_test : public testing::settings_store_test,
                        public ::testing::WithParamInterface<audio_case_t> {
 protected:
  std::unique_ptr<audio_page_t> page() {
    return testing::make_page<audio_page_t>("tq.settings.audio", store_context());
  }
};

TEST_P(audio_page_test, shows_the_stored_value_and_clicks_write_system_conf) {
  const audio_case_t& c = GetParam();
  const auto put = [&](const char* key, const char* value) {
    if (value == nullptr) return;
    c.forced ? policy(key, value) : system(key, value);
  };
  put("tq.audio.transmit_mode", c.transmit);
  put("tq.audio.playback_mode", c.playback);
  auto p = page();
  EXPECT_EQ(p->transmission()->isChecked(), c.transmit_on);
  EXPECT_EQ(p->output()->isChecked(), c.playback_on);
  EXPECT_EQ(p->transmission()->isEnabled(), !c.forced);
  EXPECT_EQ(p->output()->isEnabled(), !c.forced);
  if (c.forced) return;
  p->transmission()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.audio.transmit_mode"),
            c.transmit_on ? "0" : "1");
  p->output()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.audio.playback_mode"),
            c.playback_on ? "0" : "1");
  p->transmission()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.audio.transmit_mode"),
            c.transmit_on ? "1" : "0");
  EXPECT_EQ(at(config::config_location_user, "tq.audio.transmit_mode"), "(missing)");
}

INSTANTIATE_TEST_SUITE_P(values, audio_page_test,
                         ::testing::Values(audio_case_t{nullptr, nullptr, false, true, true},
                                           audio_case_t{"0", "2", false, false, false},
                                           audio_case_t{"7", "1", false, true, true},
                                           audio_case_t{"0", "1", true, false, true},
                                           audio_case_t{"2", "2", true, true, false}));

class audio_page_layout_test : public testing::settings_store_test {};

TEST_F(audio_page_layout_test, switches_of_the_build_hide_their_box) {
  auto make = [this] {
    return testing::make_page<audio_page_t>("tq.settings.audio", store_context());
  };
  system("tq.features.accept", "false");
  auto no_incoming = make();
  EXPECT_TRUE(no_incoming->transmission_box()->isHidden());
  EXPECT_FALSE(no_incoming->output_box()->isHidden());
  system("tq.features.accept", "true");
  system("tq.features.connect", "false");
  auto no_outgoing = make();
  EXPECT_FALSE(no_outgoing->transmission_box()->isHidden());
  EXPECT_TRUE(no_outgoing->output_box()->isHidden());
}

TEST_F(audio_page_layout_test, snapshot_with_playback_forced) {
  policy("tq.audio.playback_mode", "0");
  auto p = testing::make_page<audio_page_t>("tq.settings.audio", store_context());
  p->show();
  testing::keep_snapshot(*p, "settings_audio_forced");
}

}  // namespace
}  // namespace ui
