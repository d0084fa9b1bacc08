// The Display page through its real widgets on a real store.

#include "ui/settings/display_page.h"

#include "ui/settings/page_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class display_page_test : public testing::settings_store_test {
 protected:
  std::unique_ptr<display_page_t> page() {
    return testing::make_page<display_page_t>("tq.settings.video", store_context());
  }
  std::string user(const char* key) { return at(config::config_location_user, key); }
  static int on_value(choice_group_t& group) {
    uint32_t value = 0;
    return group.checked_value(value) ? static_cast<int>(value) : -1;
  }
};

TEST_F(display_page_test, defaults_show_and_each_control_writes_user_conf) {
  auto p = page();
  EXPECT_EQ(on_value(p->quality()), 0);
  EXPECT_EQ(on_value(p->cursor()), 2);
  EXPECT_EQ(on_value(p->view_mode()), 1);
  EXPECT_FALSE(p->follow_cursor()->isChecked());
  EXPECT_FALSE(p->follow_focus()->isChecked());
  EXPECT_FALSE(p->edge_scroll()->isChecked());
  EXPECT_TRUE(p->remember_settings()->isChecked());
  EXPECT_FALSE(p->default_settings()->isChecked());

  const struct {
    QAbstractButton* button;
    const char* key;
    const char* written;
  } clicks[] = {
      {p->quality().button(2), "tq.image.quality_preset", "2"},
      {p->quality().button(1), "tq.image.quality_preset", "1"},
      {p->cursor().button(0), "tq.image.show_remote_cursor_option", "0"},
      {p->cursor().button(1), "tq.image.show_remote_cursor_option", "1"},
      {p->view_mode().button(0), "tq.image.viewmode", "0"},
      {p->view_mode().button(2), "tq.image.viewmode", "2"},
      {p->follow_cursor(), "tq.image.follow_remote_cursor", "true"},
      {p->follow_focus(), "tq.image.follow_remote_focus", "1"},
      {p->follow_focus(), "tq.image.follow_remote_focus", "0"},
      {p->edge_scroll(), "tq.image.edge_scroll", "true"},
      {p->default_settings(), "tq.session.remember_settings", "false"},
      {p->remember_settings(), "tq.session.remember_settings", "true"},
  };
  for (const auto& c : clicks) {
    c.button->click();
    EXPECT_EQ(user(c.key), c.written) << c.key;
    EXPECT_EQ(at(config::config_location_system, c.key), "(missing)") << c.key;
  }
  EXPECT_FALSE(p->default_settings()->isChecked());
}

TEST_F(display_page_test, odd_stored_values_show_no_button_and_a_click_writes_a_real_one) {
  set(config::config_location_user, "tq.image.quality_preset", "5");
  set(config::config_location_user, "tq.image.follow_remote_focus", "2");
  set(config::config_location_user, "tq.image.viewmode", "not a number");
  auto p = page();
  EXPECT_EQ(on_value(p->quality()), -1);
  EXPECT_FALSE(p->follow_focus()->isChecked());
  p->quality().button(0)->click();
  EXPECT_EQ(user("tq.image.quality_preset"), "0");
  p->follow_focus()->click();
  EXPECT_EQ(user("tq.image.follow_remote_focus"), "1");
}

TEST_F(display_page_test, forced_keys_disable_exactly_their_controls) {
  const struct {
    const char* key;
    const char* value;
  } forced[] = {{"tq.image.quality_preset", "2"},
                {"tq.image.show_remote_cursor_option", "1"},
                {"tq.image.follow_remote_cursor", "true"},
                {"tq.image.follow_remote_focus", "1"},
                {"tq.image.viewmode", "0"},
                {"tq.image.edge_scroll", "true"},
                {"tq.session.remember_settings", "false"}};
  for (size_t i = 0; i < std::size(forced); ++i) {
    SCOPED_TRACE(forced[i].key);
    policy(forced[i].key, forced[i].value);
    auto p = page();
    const std::vector<std::pair<QAbstractButton*, size_t>> controls = {
        {p->quality().button(0), 0}, {p->cursor().button(0), 1},    {p->follow_cursor(), 2},
        {p->follow_focus(), 3},      {p->view_mode().button(1), 4}, {p->edge_scroll(), 5},
        {p->default_settings(), 6},  {p->remember_settings(), 6}};
    // Every key up to i is forced now.
    for (const auto& [control, key] : controls) EXPECT_EQ(control->isEnabled(), key > i);
  }
  auto p = page();
  EXPECT_EQ(on_value(p->quality()), 2);
  EXPECT_EQ(on_value(p->cursor()), 1);
  EXPECT_EQ(on_value(p->view_mode()), 0);
  EXPECT_TRUE(p->follow_cursor()->isChecked());
  EXPECT_TRUE(p->follow_focus()->isChecked());
  EXPECT_TRUE(p->default_settings()->isChecked());
  testing::keep_snapshot(*p, "settings_display_forced");
}

TEST_F(display_page_test, loading_switches_lossless_off_unless_forced) {
  set(config::config_location_user, "tq.image.quality_lossless", "true");
  page();
  EXPECT_EQ(user("tq.image.quality_lossless"), "false");
  policy("tq.image.quality_lossless", "true");
  set(config::config_location_user, "tq.image.quality_lossless", "true");
  page();
  EXPECT_EQ(user("tq.image.quality_lossless"), "true");
}

TEST_F(display_page_test, the_applications_layer_makes_stretch_the_default) {
  store_.add_layer(config::config_location_applications_defaults,
                   std::make_unique<config::config_text_layer_t>("tq.image.viewmode=2\n", 19));
  auto p = page();
  EXPECT_EQ(on_value(p->view_mode()), 2);
  testing::keep_snapshot(*p, "settings_display");
}

}  // namespace
}  // namespace ui
