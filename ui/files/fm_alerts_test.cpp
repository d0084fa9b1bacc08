/*
 * Checks the alerts, the Go menu and the panel controls by building them directly and reading
 * their widgets back. No button is clicked: keys are sent to the alert as events, the menu action
 * is triggered in code, and the tag mapping is tested without a box. Many of the expected captions
 * are the text keys themselves, because the test table hands those back, so a failure there means
 * that a different key was looked up.
 */
#include "ui/files/fm_alerts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <memory>

#include "filetransfer/delete_job.h"
#include "filetransfer/receive_job.h"
#include "ui/files/panel_controls.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

testing::table_texts_t texts;

// A file arriving where a file of its name is (the target is filled from
// a local path; a missing one keeps only its name, a file).
app::file_op_ref_t conflict() {
  app::file_op_ref_t op(new app::file_op_t(app::file_op_t::kind_receive));
  // The path must not exist on the test machine. A real folder there would make the target a
  // directory and switch the alert to its yes and no wording.
  op->set_current_and_target(app::file_info_t(base::string_t("docs")),
                             "/nonexistent-korvane-path/docs");
  return op;
}

// Keeps the order QMessageBox reports, so the comparisons below pin the sequence of the buttons as
// well as their texts and tags.
std::vector<std::pair<QString, int>> buttons_of(const QMessageBox& alert) {
  std::vector<std::pair<QString, int>> out;
  for (QAbstractButton* button : alert.buttons()) {
    out.emplace_back(button->text(), button->property("tag").toInt());
  }
  return out;
}

TEST(fm_alerts, a_file_conflict_and_a_delete_offer_their_answers_and_cancel) {
  // The record is a temporary that may be gone after this statement, so the alert has to have
  // copied what it shows.
  std::unique_ptr<QMessageBox> file(fm_replace_alert(*conflict(), texts, nullptr));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(buttons_of(*file), (std::vector<std::pair<QString, int>>{
                                   {"tq.dlg.file.conflict.file.copy_cancel.title", fm_tag_first},
                                   {"tq.dlg.file.conflict.file.copy_replace.title", fm_tag_second},
                                   {"tq.dlg.cancel", fm_tag_cancel}}));
  EXPECT_EQ(file->checkBox()->text(), "tq.dlg.file.conflict.repeat");
  EXPECT_EQ(file->windowModality(), Qt::WindowModal);

  app::file_op_ref_t removal(new app::file_op_t(app::file_op_t::kind_delete));
  // Sets the first entry but no current one, which takes fm_delete_alert through its fallback.
  removal->set_first(app::file_info_t("old.txt"));
  std::unique_ptr<QMessageBox> remove(fm_delete_alert(*removal, texts, nullptr));
  EXPECT_EQ(remove->text(), "old.txt");
  EXPECT_EQ(buttons_of(*remove), (std::vector<std::pair<QString, int>>{
                                     {"tq.dlg.file.delete_confirm.keep", fm_tag_keep},
                                     {"tq.dlg.file.delete_confirm.delete", fm_tag_delete},
                                     {"tq.dlg.cancel", fm_tag_cancel}}));
  // No entry to ask about: no alert.
  app::file_op_ref_t empty(new app::file_op_t(app::file_op_t::kind_receive));
  EXPECT_EQ(fm_replace_alert(*empty, texts, nullptr), nullptr);
}

TEST(fm_alerts, return_answers_nothing_and_escape_cancels) {
  std::unique_ptr<QMessageBox> alert(fm_replace_alert(*conflict(), texts, nullptr));
  alert->show();
  ASSERT_TRUE(testing::run_events_until([&] { return alert->isVisible(); }));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(alert.get(), &enter);
  // The condition is false throughout, so this simply runs events for the 100 ms given, time
  // enough for a delayed button press to show up.
  testing::run_events_until([] { return false; }, 100);
  EXPECT_EQ(alert->clickedButton(), nullptr);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(alert.get(), &escape);
  // Needed beside the tag check: fm_alert_tag gives 0 for no press as well as for Cancel, so the
  // tag alone would not prove that Escape pressed a button.
  ASSERT_NE(alert->clickedButton(), nullptr);
  EXPECT_EQ(fm_alert_tag(*alert), fm_tag_cancel);
}

TEST(fm_alerts, tags_map_to_the_sides_answers) {
  // The delete decisions are written as plain numbers, which pins the values 1 and 2 behind the
  // names. Tag 17 belongs to no button and takes the default branch, giving a cancel with decision
  // 0.
  const struct {
    int tag;
    fm_alert_answer_t::kind_t kind;
    std::uint32_t decision;
  } cases[] = {
      {fm_tag_first, fm_alert_answer_t::decide_receive, app::receive_job_t::decision_skip},
      {fm_tag_second, fm_alert_answer_t::decide_receive, app::receive_job_t::decision_replace},
      {fm_tag_keep, fm_alert_answer_t::decide_delete, 1},
      {fm_tag_delete, fm_alert_answer_t::decide_delete, 2},
      {fm_tag_cancel, fm_alert_answer_t::cancel, 0},
      {17, fm_alert_answer_t::cancel, 0},
  };
  for (const auto& c : cases) {
    const fm_alert_answer_t answer = fm_answer_of_tag(c.tag);
    EXPECT_EQ(answer.kind, c.kind) << c.tag;
    EXPECT_EQ(answer.decision, c.decision) << c.tag;
  }
}

TEST(session_go_menu, follows_the_navigation_bits_and_rebuilds_only_on_a_change) {
  session_go_menu_t menu(texts);
  EXPECT_EQ(menu.title(), "Go");
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_FALSE(menu.actions()[0]->isEnabled());
  EXPECT_FALSE(menu.actions()[1]->isEnabled());
  // The count is taken after construction, so the menu's first build is left out. Of the two
  // identical calls that follow, the first changes the bits from none and rebuilds, the second
  // changes nothing, and the total rises by exactly one.
  const int loads = menu.loads();
  menu.set_available_file_navigations(fm_nav_back | fm_nav_up);
  menu.set_available_file_navigations(fm_nav_back | fm_nav_up);
  EXPECT_EQ(menu.loads(), loads + 1);
  EXPECT_TRUE(menu.actions()[0]->isEnabled());
  EXPECT_TRUE(menu.actions()[1]->isEnabled());
  EXPECT_EQ(menu.actions()[1]->text(), "Enclosing Folder");
  std::uint32_t chosen = 0;
  menu.chosen = [&](std::uint32_t bit) { chosen = bit; };
  // Triggering the action has to report the navigation bit, not the position in the menu: action 0
  // yields fm_nav_back.
  menu.actions()[0]->trigger();
  EXPECT_EQ(chosen, fm_nav_back);
}

TEST(fm_panel_controls, an_undecodable_picture_falls_back_to_the_default) {
  fm_panel_controls_t controls(true, texts);
  app::user_identity_t identity;
  identity.display_name = "Alice";
  identity.alias = "desk";
  const char junk[] = "not a png";
  // sizeof counts the closing zero, so the blob is 10 bytes: nine characters and the terminator.
  // It is not empty, which makes the controls try to decode it before they fall back.
  identity.picture = base::auto_blob_t(junk, static_cast<std::uint32_t>(sizeof junk));
  controls.show_identity(identity);
  EXPECT_EQ(controls.user_name->text(), "Alice (desk)");
  EXPECT_EQ(controls.user_name->toolTip(), "Alice (desk)");
  EXPECT_FALSE(controls.user_pic->pixmap().isNull());
  // The `true` given to the constructor selects the remote side, hence this label and a download
  // button.
  EXPECT_EQ(controls.this_or_remote_label->text(), "tq.file_manager.remote_device");
  EXPECT_EQ(controls.transfer_file_button->text(), "tq.file_manager.download");
}

}  // namespace
}  // namespace ui
