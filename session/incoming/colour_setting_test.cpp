// The colour settings the incoming session reads ("#RRGGBB[AA]").

#include <gtest/gtest.h>

#include "config/store/config_item.h"
#include "session/incoming/incoming_test_util.h"

namespace app {
namespace {

TEST(colour_setting, texts_and_refused_forms) {
  test::settings_t settings;
  config::config_item_t<base::color_t> frame(&settings.provider, 7,
                                             "tq.screen_recording.screen_frame.color");
  // Nothing is stored yet, so this is the default colour of the item.
  EXPECT_EQ(frame.get(), base::color_t(0x2B, 0xBD, 0x3C, 0x80));
  struct row_t {
    const char* text;
    base::color_t colour;
  } good[] = {{"#12345678", {0x12, 0x34, 0x56, 0x78}},
              {"#123456", {0x12, 0x34, 0x56, 0xFF}},
              {"#12345678AB", {0x12, 0x34, 0x56, 0x78}},
              {"#00ff00", {0, 0xFF, 0, 0xFF}}};
  // Six digits get alpha 0xFF, and digits after the eighth are ignored, so the trailing "AB"
  // changes nothing. The order matters: "#00ff00" comes last and is the cached colour that the
  // refused texts below are checked against.
  for (const row_t& row : good) {
    settings.put("tq.screen_recording.screen_frame.color", row.text);
    EXPECT_EQ(frame.get(), row.colour) << row.text;
  }
  // These lack the leading '#', or have five or seven digits.
  for (const char* text : {"00FF00", "#00FF0", "#1234567"}) {
    settings.put("tq.screen_recording.screen_frame.color", text);
    try {
      frame.get();
      ADD_FAILURE() << "accepted " << text;
    } catch (const base::strconv_exception_t& error) {
      EXPECT_NE(std::string(error.what()).find("color_t"), std::string::npos) << error.what();
    }
    // The cached colour stays the last good one.
    EXPECT_EQ(frame.value(), base::color_t(0, 0xFF, 0, 0xFF));
  }
  // Writing gives upper-case digits, a leading zero for small values and the alpha in each case
  // shown.
  frame.set(base::color_t(1, 0xAB, 0x20, 0x0C));
  EXPECT_STREQ(settings.stored("tq.screen_recording.screen_frame.color").c_str(), "#01AB200C");
}

}  // namespace
}  // namespace app
