// The usage-data notice over the speed-dial model of a real frontend and a
// real usage reporter: when it shows, its look, and what its link and its
// close write.
#include "ui/main/tiles/consent_tile.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "app/telemetry/usage_reporter.h"
#include "config/builtin/builtin_defaults.h"
#include "ui/main/tiles/speed_dial_test_util.h"
#include "ui/main/tiles/tiles_view.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/small_widgets.h"

namespace ui {
namespace {

// Adds a usage reporter and a tiles view to the speed-dial fixture. A test calls make_with first,
// then make_view, which dereferences the model made there.
class consent_tile_test : public testing::speed_dial_fixture_t {
 protected:
  // The base set-up comes first because the defaults layer is added to the provider of its
  // frontend.
  void SetUp() override {
    speed_dial_fixture_t::SetUp();
    frontend_->provider()->add_layer(
        config::config_location_defaults,
        std::make_unique<config::config_text_layer_t>(defaults_.resource()));
  }
  // The order matters: the view refers to the model, and the model is given a plain pointer to the
  // reporter. So the view goes first, the model is detached next, and only then is the reporter
  // destroyed.
  void TearDown() override {
    view_.reset();
    if (model_) model_->use_usage_reporter(nullptr);
    reporter_.reset();
    speed_dial_fixture_t::TearDown();
  }
  // The model with a reporter made after the switches were written.
  speed_dial_model_t& make_with(const char* telemetry, const char* show, const char* consent) {
    config::config_provider_t& settings = *frontend_->provider();
    settings.set(config::config_location_user, "tq.features.telemetry", telemetry);
    settings.set(config::config_location_user, speed_dial_model_t::key_show_consent, show);
    // Null leaves the consent setting as it is, without clearing a value stored earlier.
    if (consent != nullptr)
      settings.set(config::config_location_user, "tq.telemetry.consent", consent);
    // A second call in the same test replaces the reporter, which destroys the old one, so the
    // model has to let go of it first.
    if (model_) model_->use_usage_reporter(nullptr);
    reporter_ = std::make_unique<app::usage_reporter_t>();
    reporter_->init([](const tqnet::packet_t&) { return true; }, "tester", &settings);
    // The model is made once and reused by later calls; only its reporter changes. The fetch at
    // the end brings its groups up to date with the new switches.
    speed_dial_model_t& model = model_ ? *model_ : make();
    model.follow_settings(&settings);
    model.use_usage_reporter(reporter_.get());
    model.fetch();
    return model;
  }
  tiles_view_t& make_view() {
    tiles_view_t::hooks_t hooks;
    // Notes the consent at the moment the settings would open, so a test can check both how often
    // that happened and what had been recorded by then.
    hooks.open_privacy_settings = [this] {
      // The decision is recorded before the settings open, the tile still there.
      opened_.push_back(reporter_->consent());
    };
    view_ = std::make_unique<tiles_view_t>(texts_, frontend_->provider(), *model_, hooks);
    view_->resize(700, 500);
    view_->show();
    return *view_;
  }

  const config::builtin_text_t defaults_ = config::config_builtin_defaults();
  testing::table_texts_t texts_;
  std::unique_ptr<app::usage_reporter_t> reporter_;
  std::unique_ptr<tiles_view_t> view_;
  std::vector<std::uint32_t> opened_;
};

TEST_F(consent_tile_test, shown_only_while_reporting_is_on_the_notice_open_and_no_consent_given) {
  struct case_t {
    const char* telemetry;
    const char* show;
    const char* consent;
    bool shown;
  };
  for (const case_t& c :
       {case_t{"true", "true", nullptr, true}, case_t{"false", "true", nullptr, false},
        case_t{"true", "false", nullptr, false}}) {
    // Each row rewrites both switches, so no row depends on the one before it.
    speed_dial_model_t& model = make_with(c.telemetry, c.show, c.consent);
    EXPECT_EQ(model.groups().consent, c.shown) << c.telemetry << " " << c.show;
  }
  // A decision already taken: no notice.
  speed_dial_model_t& model = make_with("true", "true", nullptr);
  // Consent 2 differs from the 1 that the link records, which shows that the notice goes away for
  // another decision too.
  reporter_->set_consent(2);
  // The groups are read directly here with no view pumping events, so the model is asked to fetch
  // again.
  model.fetch();
  EXPECT_FALSE(model.groups().consent);
}

TEST_F(consent_tile_test, a_consent_given_in_the_settings_drops_the_tile_unasked) {
  make_with("true", "true", nullptr);
  tiles_view_t& view = make_view();
  ASSERT_TRUE(pump_until([&] { return view.consent_tile() != nullptr; }));
  // As the General page's switch records it.
  reporter_->set_consent(1);
  // No fetch or refresh is called: the change in the reporter alone has to reach the view while
  // events are processed.
  EXPECT_TRUE(pump_until([&] { return view.consent_tile() == nullptr; }));
}

TEST_F(consent_tile_test, the_tile_shows_the_notice_and_its_close_writes_false_in_the_user_file) {
  make_with("true", "true", nullptr);
  tiles_view_t& view = make_view();
  ASSERT_TRUE(pump_until([&] { return view.consent_tile() != nullptr; }));
  // This reference is good only until the tile is dropped, so nothing after the wait that follows
  // the click may use it.
  consent_tile_t& tile = *view.consent_tile();
  // The text table is empty, so the ids themselves are what the labels show.
  EXPECT_EQ(tile.title_field()->text(), "tq.telemetry.consent_title");
  EXPECT_EQ(tile.message_field()->text(), "tq.telemetry.consent_text");
  EXPECT_EQ(tile.link_button()->text(), "tq.connect.feature.telemetry.settings_link");
  EXPECT_EQ(tile.notice().gradient_start, QColor(180, 180, 180));
  EXPECT_EQ(tile.notice().gradient_end, QColor(221, 221, 221));
  EXPECT_EQ(tile.title_field()->palette().color(QPalette::WindowText), QColor(Qt::black));
  // Painted: the corners are left out, the middle is grey.
  const QImage picture = tile.grab().toImage();
  // Two pixels above the bottom edge lies within the layout's margin of 6, clear of labels and
  // button. The gradient is a little past its middle there, with red at about 204.
  const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() - 2);
  EXPECT_GE(middle.red(), 180);
  EXPECT_LE(middle.red(), 221);

  QTest::mouseClick(tile.close_button(), Qt::LeftButton);
  ASSERT_TRUE(pump_until([&] { return view.consent_tile() == nullptr; }));
  base::string_t text;
  // Asks the user layer alone, so a value from the defaults cannot pass for the written one.
  // make_with stored "true" there, so "false" must come from the close.
  ASSERT_TRUE(frontend_->provider()->get_at(config::config_location_user,
                                            speed_dial_model_t::key_show_consent, text));
  EXPECT_STREQ(text.c_str(), "false");
  // Nothing recorded, nothing opened.
  EXPECT_EQ(reporter_->consent(), 0u);
  EXPECT_TRUE(opened_.empty());
  // Hidden for good: the next fetch has no notice either.
  model_->fetch();
  EXPECT_FALSE(model_->groups().consent);
}

TEST_F(consent_tile_test, the_link_records_consent_then_opens_the_settings_then_drops_the_tile) {
  make_with("true", "true", nullptr);
  tiles_view_t& view = make_view();
  ASSERT_TRUE(pump_until([&] { return view.consent_tile() != nullptr; }));
  QTest::mouseClick(view.consent_tile()->link_button(), Qt::LeftButton);
  // The braces make one element of value 1: the settings opened exactly once, with the consent
  // already recorded. No events are pumped before this check, so both must happen within the
  // click.
  EXPECT_EQ(opened_, std::vector<std::uint32_t>{1});
  ASSERT_TRUE(pump_until([&] { return view.consent_tile() == nullptr; }));
  EXPECT_EQ(reporter_->consent(), 1u);
  // The notice's setting is untouched.
  base::string_t text;
  // Only the close writes this key, so the value make_with stored has to be there still.
  ASSERT_TRUE(frontend_->provider()->get_at(config::config_location_user,
                                            speed_dial_model_t::key_show_consent, text));
  EXPECT_STREQ(text.c_str(), "true");
}

}  // namespace
}  // namespace ui
