// The Permissions page and the profile editor through their real widgets
// on a real store and profile manager.

#include "ui/settings/permissions_page.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "config/store/config_map_item.h"
#include "ui/settings/settings_test_util.h"
#include "ui/widgets/password_sheet.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class permissions_page_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.profile_counter = counter_;
    return c;
  }
  std::unique_ptr<permissions_page_t> page() {
    auto made = std::make_unique<permissions_page_t>(context());
    made->load();
    made->resize(500, 400);
    return made;
  }
  std::unique_ptr<profile_editor_t> editor() {
    auto made = std::make_unique<profile_editor_t>(context());
    made->set_delays_ms(0, 0);
    return made;
  }
  void remember(int count) {
    config::config_map_item_t map(&store_, config::config_location_user,
                                  "tq.security.permission_profiles.address_to_profile",
                                  config::config_callback_t(), false);
    for (int i = 0; i < count; ++i) {
      map.set(base::string_t::format("%d", 100 + i), "_default");
    }
    map.store();
  }
  int row_of(profile_editor_t& e, const QString& name) {
    return static_cast<int>(e.manager().profile_names().indexOf(name));
  }

  std::shared_ptr<int> counter_ = std::make_shared<int>(1);
};

TEST_F(permissions_page_test, the_file_box_follows_the_clipboard_box) {
  auto p = page();
  EXPECT_TRUE(p->sync_clipboard()->isChecked());
  EXPECT_TRUE(p->sync_clip_files()->isChecked());
  p->sync_clipboard()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.security.frontend_clipboard"), "0");
  EXPECT_FALSE(p->sync_clip_files()->isChecked());
  EXPECT_FALSE(p->sync_clip_files()->isEnabled());
  EXPECT_EQ(read("tq.security.frontend_clipboard_files"), "1");
  p->sync_clipboard()->click();
  EXPECT_TRUE(p->sync_clip_files()->isChecked());
  EXPECT_TRUE(p->sync_clip_files()->isEnabled());
  p->lock_desktop()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.security.sess.lock_remote_account"), "1");
}

TEST_F(permissions_page_test, a_forced_clipboard_disables_only_its_box) {
  policy("tq.security.frontend_clipboard", "1");
  auto p = page();
  EXPECT_FALSE(p->sync_clipboard()->isEnabled());
  EXPECT_TRUE(p->sync_clip_files()->isEnabled());
}

TEST_F(permissions_page_test, remembered_profiles_are_counted_and_cleared) {
  remember(3);
  auto p = page();
  EXPECT_TRUE(p->clear_recents()->text().endsWith(" (3)"));
  EXPECT_TRUE(p->clear_recents()->isEnabled());
  p->clear_recents()->click();
  EXPECT_TRUE(p->clear_recents()->text().endsWith(" (0)"));
  EXPECT_FALSE(p->clear_recents()->isEnabled());
}

TEST_F(permissions_page_test, remembering_off_keeps_the_clear_button_disabled) {
  remember(2);
  policy("tq.security.permission_profiles.enable_previous_session", "0");
  EXPECT_FALSE(page()->clear_recents()->isEnabled());
}

TEST_F(permissions_page_test, custom_clients_lack_the_box_of_a_switched_off_direction) {
  policy("tq.features.accept", "false");
  auto outgoing_only = page();
  EXPECT_NE(outgoing_only->intent_box(), nullptr);
  EXPECT_EQ(outgoing_only->profiles_box(), nullptr);
  policy("tq.features.accept", "true");
  policy("tq.features.connect", "false");
  auto incoming_only = page();
  EXPECT_EQ(incoming_only->intent_box(), nullptr);
  EXPECT_NE(incoming_only->profiles_box(), nullptr);
  policy("tq.features.connect", "true");
  auto both = page();
  testing::keep_snapshot(*both, "permissions_page");
}

TEST_F(permissions_page_test, the_view_has_sixteen_boxes_and_marks_what_the_system_withholds) {
  permissions_view_t view(texts_, false, true);
  ASSERT_EQ(view.checkboxes().size(), 16u);
  EXPECT_EQ(view.checkbox_for(app::permission_sas), nullptr);
  QCheckBox* input = view.checkbox_for(app::permission_input);
  EXPECT_TRUE(input->text().endsWith(QString::fromUtf8("\u26A0\uFE0F")));
  EXPECT_EQ(input->toolTip(), QString("tq.cfg.sec.perm.osx_config_descr"));
  EXPECT_FALSE(view.checkbox_for(app::permission_file_manager)->text().contains(QChar(0x26A0)));
  // Dependants stand indented below what they need.
  EXPECT_GT(view.checkbox_for(app::permission_restart)->x(), input->x());
  EXPECT_GT(view.checkbox_width(), 20);
}

TEST_F(permissions_page_test, the_editor_lists_built_ins_first_and_locks_their_names) {
  auto e = editor();
  EXPECT_EQ(e->table()->rowCount(), 4);
  EXPECT_EQ(e->selected_profile(), QString("_default"));
  EXPECT_FALSE(e->remove_button()->isEnabled());
  EXPECT_FALSE(e->table()->item(0, 0)->flags().testFlag(Qt::ItemIsEditable));
  EXPECT_FALSE(e->profile_enabled()->isEnabled());
}

TEST_F(permissions_page_test, screen_sharing_disables_every_box_and_stores_no_window_rule) {
  auto e = editor();
  e->table()->selectRow(row_of(*e, "_screen_sharing"));
  for (QCheckBox* box : e->permissions()->checkboxes()) {
    EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
  }
  EXPECT_EQ(read("tq.security.permission_profiles._screen_sharing.permissions."
                 "modify_forbidden_windows"),
            "0");
}

TEST_F(permissions_page_test, new_profiles_are_numbered_past_taken_names) {
  auto e = editor();
  e->manager().add_profile("MyProfile 1");
  e->add_button()->click();
  e->add_button()->click();
  const QStringList names = e->manager().profile_names();
  EXPECT_TRUE(names.contains("MyProfile 2"));
  EXPECT_TRUE(names.contains("MyProfile 3"));
  EXPECT_EQ(e->selected_profile(), QString("MyProfile 3"));
  EXPECT_TRUE(e->remove_button()->isEnabled());
}

TEST_F(permissions_page_test, dependants_follow_input_and_clipboard) {
  auto e = editor();
  e->add_button()->click();
  const QString name = e->selected_profile();
  permissions_view_t* view = e->permissions();
  for (std::uint32_t p :
       {app::permission_restart, app::permission_privacy_feature, app::permission_block_input,
        app::permission_lock_desk, app::permission_clipboard_files}) {
    EXPECT_FALSE(view->checkbox_for(p)->isEnabled()) << p;
  }
  view->checkbox_for(app::permission_input)->click();
  view->checkbox_for(app::permission_clipboard)->click();
  EXPECT_TRUE(view->checkbox_for(app::permission_lock_desk)->isEnabled());
  EXPECT_TRUE(view->checkbox_for(app::permission_clipboard_files)->isEnabled());
  view->checkbox_for(app::permission_lock_desk)->click();
  EXPECT_TRUE(e->manager().is_permitted_for(app::permission_lock_desk, name));
  view->checkbox_for(app::permission_input)->click();
  EXPECT_FALSE(view->checkbox_for(app::permission_lock_desk)->isEnabled());
  EXPECT_FALSE(view->checkbox_for(app::permission_lock_desk)->isChecked());
  EXPECT_FALSE(e->manager().is_permitted_for(app::permission_lock_desk, name));
}

TEST_F(permissions_page_test, the_window_rule_needs_every_other_enabled_permission) {
  auto e = editor();
  e->add_button()->click();
  permissions_view_t* view = e->permissions();
  QCheckBox* rule = view->checkbox_for(app::permission_modify_forbidden_windows);
  EXPECT_FALSE(rule->isEnabled());
  // Grant every enabled box but the rule, in list order (dependants follow).
  for (int pass = 0; pass < 2; ++pass) {
    for (QCheckBox* box : view->checkboxes()) {
      if (box != rule && box->isEnabled() && !box->isChecked()) box->click();
    }
  }
  EXPECT_TRUE(rule->isEnabled());
  rule->click();
  EXPECT_TRUE(e->manager().is_permitted_for(app::permission_modify_forbidden_windows,
                                            e->selected_profile()));
  view->checkbox_for(app::permission_audio)->click();
  EXPECT_FALSE(rule->isEnabled());
  EXPECT_FALSE(e->manager().is_permitted_for(app::permission_modify_forbidden_windows,
                                             e->selected_profile()));
}

TEST_F(permissions_page_test, renaming_checks_the_name_and_later_changes_reach_the_new_name) {
  auto e = editor();
  e->add_button()->click();
  const int row = row_of(*e, e->selected_profile());
  EXPECT_FALSE(e->commit_name(row, "bad.name"));
  EXPECT_EQ(e->error_label()->text(), QString("tq.cfg.sec.perm.profile.error.illegal_char"));
  EXPECT_TRUE(e->commit_name(row, e->selected_profile()));
  EXPECT_TRUE(e->commit_name(row, "Support"));
  EXPECT_TRUE(e->error_label()->text().isEmpty());
  EXPECT_EQ(e->selected_profile(), QString("Support"));
  e->permissions()->checkbox_for(app::permission_audio)->click();
  EXPECT_TRUE(e->manager().is_permitted_for(app::permission_audio, "Support"));
}

TEST_F(permissions_page_test, removing_the_last_row_selects_the_new_last_row) {
  auto e = editor();
  e->add_button()->click();
  e->remove_button()->click();
  EXPECT_EQ(e->table()->rowCount(), 4);
  EXPECT_EQ(e->selected_profile(), QString("_unattended_access"));
}

TEST_F(permissions_page_test,
       an_unattended_password_is_set_by_the_sheet_and_removed_by_unchecking) {
  auto e = editor();
  e->set_change_ua_password_mode(true);
  e->show();
  ASSERT_TRUE(testing::run_events_until([&] { return e->password_sheet() != nullptr; }));
  EXPECT_EQ(e->selected_profile(), QString("_unattended_access"));
  password_sheet_t* sheet = e->password_sheet();
  sheet->set_hand_over_delay_ms(0);
  QTest::keyClicks(sheet->first()->field(), "Tr4v3l-Blue-Orbit");
  QTest::keyClick(sheet->first()->field(), Qt::Key_Return);
  QTest::keyClicks(sheet->confirmation(), "Tr4v3l-Blue-Orbit");
  ASSERT_TRUE(sheet->change_button()->isEnabled());
  sheet->change_button()->click();
  ASSERT_TRUE(testing::run_events_until([&] { return e->password_sheet() == nullptr; }));
  EXPECT_TRUE(e->manager().profile_has_password("_unattended_access"));
  EXPECT_TRUE(e->enable_password()->isChecked());
  EXPECT_EQ(read("tq.tqnet.pwd_hash").size(), 64u);
  testing::keep_snapshot(*e, "profile_editor");
  e->enable_password()->click();
  EXPECT_FALSE(e->manager().profile_has_password("_unattended_access"));
  EXPECT_FALSE(e->change_password_button()->isEnabled());
}

TEST_F(permissions_page_test, a_cancelled_password_sheet_leaves_the_box_off) {
  auto e = editor();
  e->enable_password()->click();
  ASSERT_NE(e->password_sheet(), nullptr);
  e->password_sheet()->cancel_button()->click();
  EXPECT_EQ(e->password_sheet(), nullptr);
  EXPECT_FALSE(e->enable_password()->isChecked());
  EXPECT_FALSE(e->manager().profile_has_password("_default"));
}

}  // namespace
}  // namespace ui
