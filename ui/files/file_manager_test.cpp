// The file manager on real widgets over a real local side and a peer served
// by the controlled side's host through ordered pipes.
#include "ui/files/file_manager_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <thread>

#include "base/logging/log_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "ui/files/files_test_util.h"
#include "ui/files/fm_alerts.h"
#include "ui/files/fm_paths.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

using testing::files_world_t;
using testing::run_events_until;

// Shared by the tests that don't bring their own texts. It is built without a table, so a keyed
// text comes back as its key, which is why titles are compared with strings such as
// "tq.file_browser.error".
testing::table_texts_t texts;

// Keeps the order of the rows and includes the ".." row when there is one, so callers can compare
// whole lists or positions. Entries that the model holds but hides are left out.
QStringList shown_names(fm_panel_t* panel) {
  QStringList out;
  for (const fm_file_item_t& item : panel->file_list()->shown()) out << item.name;
  return out;
}

// The frontend's own settings as the window sees them: a user layer only,
// so every list setting starts at its built-in value.
class list_settings_t : public config::config_provider_t {
 public:
  // The layer lives in memory, so a test's writes touch no real settings. Tests later change
  // values at this same user location, and the window reads them through the pointer in its
  // options.
  list_settings_t() {
    add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  }
};

// Runs one window with two live panels: `local` lists world.here and `remote` lists world.peer.
// SetUp returns only after both listings came, so a test body can select h1.txt or p1.txt at once.
// Every later effect arrives through events, so tests act first and then wait with
// run_events_until.
class file_manager_t : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files must exist before the window is made, because h1.txt and p1.txt are the marks by
    // which SetUp knows that a listing arrived. Their sizes matter too: "peer one\n" is 9 bytes
    // and x.bin 3000, which the information test adds up to 3009.
    files_world_t::put(world.here / "h1.txt", "here one\n");
    files_world_t::put(world.here / "sub/inner.txt", "inner\n");
    files_world_t::put(world.peer / "p1.txt", "peer one\n");
    files_world_t::put(world.peer / "folder/x.bin", std::string(3000, 'x'));
    fm_file_manager_t::options_t options;
    options.temp_dir = QString::fromStdString(world.temp.string());
    options.settings = &settings;
    // Records the path instead of starting a desktop program, and reports success. Tests read
    // `opened` to learn what would have been opened and how often.
    options.open_local = [this](const QString& path) {
      opened << path;
      return true;
    };
    // The texts are asked for here rather than in a constructor: by SetUp the derived fixture is
    // complete, so its override of used_texts() is reached and the table it returns exists.
    window = std::make_unique<fm_file_manager_t>(used_texts(), options);
    window->resize(1100, 520);
    window->show();
    window->assign_to_session(&session);
    // The panels are fetched after assign_to_session and checked first, since every later line
    // uses them. If an assertion in SetUp fails, the test body is skipped but TearDown still runs,
    // and by now it has a window to close.
    ASSERT_NE(window->local_panel(), nullptr);
    local = window->local_panel();
    remote = window->remote_panel();
    ASSERT_TRUE(run_events_until([&] { return shown_names(local).contains("h1.txt"); }))
        << shown_names(local).join(",").toStdString() << " at "
        << local->current_path().toStdString() << " err " << local->error_shown()
        << local->error_description().toStdString();
    // The peer's panel is sent to the test folder explicitly, so the tests do not depend on which
    // folder the peer opens first.
    remote->navigate_to(QString::fromStdString(world.peer.string()));
    ASSERT_TRUE(run_events_until([&] { return shown_names(remote).contains("p1.txt"); }));
  }
  virtual app::i_ui_texts_t& used_texts() { return texts; }
  void TearDown() override {
    // The window lets go of the session while the session, the world and the queue pump are all
    // still alive. Some tests have already called this themselves; a second call changes nothing.
    // After the reset, `local` and `remote` point to destroyed panels.
    window->reset_session();
    window.reset();
  }
  // The watch starts only after a listing came, so a change made before it
  // reached the side is never news: probe files are made until one shows.
  bool watch_is_up(fm_panel_t* panel, const std::filesystem::path& folder) {
    // Each round writes a new name and gives it one second to show, so a watch that starts late is
    // still caught by a later probe; 20 rounds allow about 20 seconds. The caller's folder must be
    // the one the panel is showing.
    bool seen = false;
    int made = 0;
    for (; made < 20 && !seen; ++made) {
      const QString name = QString("probe%1.txt").arg(made);
      files_world_t::put(folder / name.toStdString(), "probe\n");
      seen = run_events_until([&] { return shown_names(panel).contains(name); }, 1000);
    }
    // `made` counts the files written, including the one that was seen, because the loop's
    // increment runs before its condition is tested again. If probe2.txt is the first to show,
    // `made` is 3 and probe0 to probe2 are removed.
    for (int i = 0; i < made; ++i)
      std::filesystem::remove(folder / QString("probe%1.txt").arg(i).toStdString());
    // Waiting for the probes to leave the list gives the caller its original rows back and shows
    // that removals are reported as well. If no probe was seen, the result is false without this
    // second wait.
    return seen &&
           run_events_until([&] { return !shown_names(panel).join(",").contains("probe"); }, 20000);
  }
  // The panel's next alert, waited for.
  QMessageBox* wait_alert(fm_panel_t* panel) {
    // The outcome of the wait is dropped, so after a timeout the result may be null; callers check
    // it before use. In a copy the alert belongs to the destination's panel: a download asks on
    // `local`, an upload on `remote`.
    run_events_until([&] { return panel->alert() != nullptr && panel->alert()->isVisible(); },
                     20000);
    return panel->alert();
  }
  // Finds the button by its "tag" property, not by text or position, so it works with either text
  // table. The function returns right after the click, because the click can close the alert whose
  // buttons are being walked. A missing tag fails the test.
  static void press(QMessageBox* alert, int tag, bool all = false) {
    // The box is ticked before the click, since the click is what gives the answer. Passing `all`
    // requires an alert that has a check box; QMessageBox returns null when none was set.
    if (all) alert->checkBox()->setChecked(true);
    for (QAbstractButton* button : alert->buttons()) {
      if (button->property("tag").toInt() == tag) {
        button->click();
        return;
      }
    }
    ADD_FAILURE() << "no button of tag " << tag;
  }
  // The operation of this kind, once it reached `state`.
  const fm_file_operation_t* wait_state(std::uint32_t kind, std::uint8_t state) {
    // Null after a timeout. If several rows match, the last one is returned, and a row left from
    // an earlier operation matches at once. In these tests kind 1 is a download, 2 an upload and 3
    // a delete; state 3 waits for an answer and 4 is done. The row belongs to the operations view,
    // so the pointer must not be used after its removal.
    const fm_file_operation_t* found = nullptr;
    run_events_until(
        [&] {
          for (const fm_file_operation_t* op : window->operations()->rows()) {
            if (op->kind() == kind && op->state() == state) found = op;
          }
          return found != nullptr;
        },
        20000);
    return found;
  }

  // Members are destroyed in reverse order, so the declaration order matters: the window goes
  // first, then the session, the world, the pump and last these settings, which the window was
  // given by pointer.
  list_settings_t settings;
  // The core's answers come through the process's main queue.
  main_queue_pump_t pump{platform::main_queue()};
  files_world_t world;
  testing::files_session_t session{world};
  std::unique_ptr<fm_file_manager_t> window;
  fm_panel_t* local = nullptr;
  fm_panel_t* remote = nullptr;
  QStringList opened;
};

TEST_F(file_manager_t, both_sides_list_with_the_users_and_no_parent_row_at_the_root) {
  EXPECT_EQ(local->controls()->user_name->text(), "Bob (bob-laptop)");
  EXPECT_EQ(remote->controls()->user_name->text(), "Alice (alice-desk)");
  // The comparison covers the order too: ".." comes first and the other names follow it.
  EXPECT_EQ(shown_names(local), QStringList({"..", "h1.txt", "sub"}));
  EXPECT_EQ(shown_names(remote), QStringList({"..", "folder", "p1.txt"}));
  // The splitter holds the two panels and, as its last child, the operations view.
  EXPECT_EQ(window->splitter()->count(), 3);
  EXPECT_EQ(window->splitter()->widget(2), window->operations());
  remote->navigate_to("/");
  // The path alone is not enough: the old rows could still be there, or the list could be empty
  // for a moment. Waiting for p1.txt to go and for some row to exist makes the look at the first
  // row below meaningful.
  ASSERT_TRUE(run_events_until([&] {
    return remote->current_path() == "/" && !shown_names(remote).contains("p1.txt") &&
           !shown_names(remote).isEmpty();
  }));
  EXPECT_NE(shown_names(remote).front(), "..");
  // At the peer's root the up button is off; here it stays on.
  EXPECT_FALSE(remote->controls()->dir_up_button->isEnabled());
  local->navigate_to("/");
  ASSERT_TRUE(run_events_until([&] { return local->current_path() == "/"; }));
  EXPECT_TRUE(local->controls()->dir_up_button->isEnabled());
}

// Runs the same steps on both panels, because the local side and the peer deliver their changes by
// different routes. The selection is kept by name, so rows that come and go around it must not
// move it.
TEST_F(file_manager_t, a_watched_folder_merges_what_appears_and_goes_keeping_the_selection) {
  for (fm_panel_t* panel : {local, remote}) {
    SCOPED_TRACE(panel->objectName().toStdString());
    const std::filesystem::path folder = panel == local ? world.here : world.peer;
    const QString kept = panel == local ? "h1.txt" : "p1.txt";
    panel->file_list()->select_names({kept});
    // What appears and goes is merged in.
    ASSERT_TRUE(watch_is_up(panel, folder)) << shown_names(panel).join(",").toStdString();
    // Removes a folder with its content from outside the panel; no refresh is asked for, so the
    // row can only go through the watch.
    std::filesystem::remove_all(folder / (panel == local ? "sub" : "folder"));
    ASSERT_TRUE(run_events_until(
        [&] { return !shown_names(panel).contains(panel == local ? "sub" : "folder"); }, 20000));
    EXPECT_EQ(panel->file_list()->selected_names(), QSet<QString>({kept}));
    // Asks for a whole new listing, where the steps before merged single changes. Two rows are
    // left, ".." and the kept file, and the selection must outlast this as well.
    panel->refresh_file_list();
    ASSERT_TRUE(run_events_until([&] { return shown_names(panel).size() == 2; }));
    EXPECT_EQ(panel->file_list()->selected_names(), QSet<QString>({kept}));
  }
}

// Follows the history through three folders. Going up through ".." is a new step and not a return,
// so the list grows to home, home/sub, home. Going back drops the last entry and shows the one
// before it, leaving home and home/sub, the two entries of the combo box.
TEST_F(file_manager_t, history_goes_into_a_folder_up_and_back) {
  const QString home = QString::fromStdString(world.here.string());
  local->file_list()->select_names({"sub"});
  local->file_list()->execute_selected_item();
  ASSERT_TRUE(run_events_until([&] { return local->current_path() == home + "/sub"; }));
  EXPECT_TRUE(local->file_list()->selected_names().isEmpty());
  EXPECT_TRUE(local->controls()->dir_back_button->isEnabled());
  local->file_list()->select_names({});
  // The parent row is selected through the table, and the next line shows why: ".." does not count
  // among the selected names. Executing it must still work, so execution cannot rely on that set
  // alone.
  local->file_list()->table()->selectRow(0);  // ".."
  EXPECT_TRUE(local->file_list()->selected_names().isEmpty());
  local->file_list()->execute_selected_item();
  ASSERT_TRUE(run_events_until([&] { return local->current_path() == home; }));
  EXPECT_EQ(local->history(), QStringList({home, home + "/sub", home}));
  local->navigate_dir_back();
  ASSERT_TRUE(run_events_until([&] { return local->current_path() == home + "/sub"; }));
  EXPECT_EQ(local->history(), QStringList({home, home + "/sub"}));
  EXPECT_EQ(local->controls()->dir_history_combo->count(), 2);
}

TEST_F(file_manager_t, a_start_folder_that_fails_falls_back_home) {
  fm_panel_context_t context;
  context.texts = &texts;
  context.this_ft = &world.feature->local();
  context.other_ft = &world.feature->remote();
  // The folder is never created, so the first listing fails. The panel must then try the home
  // folder and leave no error on show. It is built without a window, directly on the two sides of
  // the world's feature.
  context.start_path = QString::fromStdString((world.here / "gone").string());
  fm_panel_t panel(false, context);
  panel.start();
  const QString home = QString::fromStdString(world.here.string());
  ASSERT_TRUE(run_events_until([&] { return panel.current_path() == home; }));
  EXPECT_FALSE(panel.error_shown());
}

// A side that never went anywhere reports an empty current folder.
TEST_F(file_manager_t, an_empty_current_folder_goes_home) {
  fm_panel_context_t context;
  context.texts = &texts;
  context.this_ft = &world.feature->local();
  context.other_ft = &world.feature->remote();
  fm_panel_t panel(false, context);
  // The side's callback is called by hand with an empty path, without start() and without a start
  // path, so going home can only be the answer to this call.
  panel.current_dir_did_change(QString());
  const QString home = QString::fromStdString(world.here.string());
  ASSERT_TRUE(run_events_until([&] { return panel.current_path() == home; }));
  EXPECT_FALSE(panel.error_shown());
}

// A user whose home is no folder ("/nonexistent", as system accounts have)
// starts at the root, without an error, and a typed path takes the panel
// there.
TEST(file_manager_home, a_missing_home_starts_at_the_root_and_a_typed_path_navigates) {
  main_queue_pump_t pump{platform::main_queue()};
  // The home is fixed when the world is made, which is why this test builds its own world instead
  // of using the fixture. The declaration order again lets the window be destroyed before the
  // session and the world it uses.
  files_world_t world("/nonexistent");
  files_world_t::put(world.here / "h1.txt", "here one\n");
  testing::files_session_t session{world};
  list_settings_t settings;
  fm_file_manager_t::options_t options;
  options.temp_dir = QString::fromStdString(world.temp.string());
  options.settings = &settings;
  auto window = std::make_unique<fm_file_manager_t>(texts, options);
  window->resize(1100, 520);
  window->show();
  window->assign_to_session(&session);
  fm_panel_t* local = window->local_panel();
  ASSERT_NE(local, nullptr);
  // The root is recognised by "etc", a folder found at the root of a Unix system.
  EXPECT_TRUE(run_events_until([&] { return shown_names(local).contains("etc"); }))
      << local->current_path().toStdString() << " " << local->error_description().toStdString();
  EXPECT_EQ(local->current_path(), "/");
  EXPECT_FALSE(local->error_shown());
  local->navigate_dir_home();
  // The condition is never true, so this simply runs events for 200 ms. It gives a wrong move or
  // an error time to arrive before the checks that nothing changed. Other tests use the same form.
  run_events_until([] { return false; }, 200);
  EXPECT_EQ(local->current_path(), "/");
  EXPECT_FALSE(local->error_shown());

  QComboBox* combo = local->controls()->dir_history_combo;
  ASSERT_TRUE(combo->isEditable());
  const QString here = QString::fromStdString(world.here.string());
  // Return is sent straight to the line edit, so the window needs no focus for it. sendEvent
  // delivers before it returns and does not take ownership, which is why the event can live on the
  // stack.
  auto type = [combo](const QString& text) {
    combo->lineEdit()->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(combo->lineEdit(), &enter);
  };
  type(here);
  EXPECT_TRUE(run_events_until([&] { return shown_names(local).contains("h1.txt"); }));
  EXPECT_EQ(local->current_path(), here);
  // A folder of the list, typed, goes there too.
  type(QStringLiteral("/"));
  EXPECT_TRUE(run_events_until([&] { return local->current_path() == "/"; }));
  window->reset_session();
}

TEST_F(file_manager_t, rename_and_new_folder_on_the_peer_and_their_errors) {
  // No refresh is asked for in this test, so the watch has to be running before names start to
  // change.
  ASSERT_TRUE(watch_is_up(remote, world.peer));
  remote->file_list()->select_names({"p1.txt"});
  remote->rename_file();
  ASSERT_TRUE(remote->file_list()->editing());
  // Ends the edit as if the name had been typed. The rename then runs on the peer, so the disk is
  // checked first and the panel's list afterwards.
  remote->file_list()->finish_edit("renamed.txt");
  ASSERT_TRUE(
      run_events_until([&] { return std::filesystem::exists(world.peer / "renamed.txt"); }, 20000));
  EXPECT_FALSE(std::filesystem::exists(world.peer / "p1.txt"));
  ASSERT_TRUE(run_events_until([&] { return shown_names(remote).contains("renamed.txt"); }, 20000));

  remote->make_directory();
  ASSERT_TRUE(remote->file_list()->editing());
  // Row 0 is "..", so the new row stands directly below it, ahead of the existing entries, and can
  // be edited before a folder "made" exists.
  EXPECT_EQ(shown_names(remote).at(1), "New Folder");
  remote->file_list()->finish_edit("made");
  ASSERT_TRUE(
      run_events_until([&] { return std::filesystem::is_directory(world.peer / "made"); }, 20000));

  // A name already taken: the error in place of the list, then the list again.
  remote->file_list()->select_names({"renamed.txt"});
  remote->rename_file();
  remote->file_list()->finish_edit("made");
  ASSERT_TRUE(run_events_until([&] { return remote->error_shown(); }, 20000));
  EXPECT_EQ(remote->error_title(), "tq.file_browser.error");
  // Only the prefix is compared, because the exact reason depends on the error the side reports.
  // This error can be dismissed, unlike the one for a withheld permission, and the table stays
  // disabled until it is.
  EXPECT_TRUE(remote->error_description().startsWith("tq.file_manager.error."));
  EXPECT_TRUE(remote->error_closable());
  EXPECT_FALSE(remote->file_list()->table()->isEnabled());
  remote->dismiss_error_panel();
  EXPECT_FALSE(remote->error_shown());
  EXPECT_TRUE(remote->file_list()->table()->isEnabled());
}

TEST_F(file_manager_t, delete_on_the_peer_asks_first_and_the_operation_ends_done) {
  ASSERT_TRUE(watch_is_up(remote, world.peer));
  remote->file_list()->select_names({"p1.txt"});
  remote->delete_file();
  QMessageBox* alert = wait_alert(remote);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "p1.txt");
  // With the alert open the file must still be there: only the press of the button below starts
  // the delete.
  EXPECT_TRUE(std::filesystem::exists(world.peer / "p1.txt"));
  press(alert, fm_tag_delete);
  ASSERT_TRUE(
      run_events_until([&] { return !std::filesystem::exists(world.peer / "p1.txt"); }, 20000));
  ASSERT_TRUE(run_events_until([&] { return !shown_names(remote).contains("p1.txt"); }, 20000));
  const fm_file_operation_t* done = wait_state(3, 4);
  ASSERT_NE(done, nullptr);
  // Operations of the peer get ids from remote_id_base upwards, so they cannot be mistaken for
  // local ones in the view that lists both.
  EXPECT_GE(done->id(), fm_file_operation_t::remote_id_base);
  EXPECT_EQ(done->state_color(), QColor(0x28, 0xCD, 0x41));
}

// Downloads a file whose name is taken, once for each answer. The first tag keeps "here's own\n",
// the second brings "peer one\n", and cancel leaves the file as it was.
TEST_F(file_manager_t, a_conflict_is_answered_skip_then_replace_and_cancel_ends_the_copy) {
  files_world_t::put(world.here / "p1.txt", "here's own\n");
  local->refresh_file_list();
  ASSERT_TRUE(run_events_until([&] { return shown_names(local).contains("p1.txt"); }));
  const struct {
    int tag;
    const char* expected;
  } answers[] = {{fm_tag_first, "here's own\n"}, {fm_tag_second, "peer one\n"}};
  for (const auto& answer : answers) {
    // Restores the local text before each round, so the result depends on this round's answer
    // alone.
    files_world_t::put(world.here / "p1.txt", "here's own\n");
    remote->file_list()->select_names({"p1.txt"});
    remote->upload_or_download_file();
    // The download is started on the peer's panel, but the question shows on the local one, where
    // the name is taken.
    QMessageBox* alert = wait_alert(local);
    ASSERT_NE(alert, nullptr) << answer.tag;
    const QList<QAbstractButton*> buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), "tq.dlg.file.conflict.file.copy_cancel.title");
    EXPECT_EQ(buttons[1]->text(), "tq.dlg.file.conflict.file.copy_replace.title");
    // Return answers nothing.
    EXPECT_FALSE(static_cast<QPushButton*>(buttons[0])->isDefault());
    press(alert, answer.tag);
    // For skip the file already holds the expected text and this wait passes at once, so the wait
    // for state 4 below is what shows that the operation ended.
    ASSERT_TRUE(run_events_until(
        [&] { return files_world_t::read(world.here / "p1.txt") == answer.expected; }, 20000));
    ASSERT_NE(wait_state(1, 4), nullptr);
    // Finished rows are cleared so that the next round's wait_state(1, 4) cannot be satisfied by
    // this round's row. The last part of the test also expects the view to become empty.
    for (const fm_file_operation_t* op : window->operations()->rows()) {
      window->operations()->remove_operation(op->id());
    }
  }
  files_world_t::put(world.here / "p1.txt", "kept\n");
  remote->file_list()->select_names({"p1.txt"});
  remote->upload_or_download_file();
  QMessageBox* alert = wait_alert(local);
  ASSERT_NE(alert, nullptr);
  press(alert, fm_tag_cancel);
  // A cancelled copy leaves the view altogether, where a finished one stays until it is removed.
  ASSERT_TRUE(run_events_until([&] { return window->operations()->rows().empty(); }, 20000));
  EXPECT_EQ(files_world_t::read(world.here / "p1.txt"), "kept\n");
}

TEST_F(file_manager_t, an_upload_waiting_on_the_peer_is_cancelled_on_the_peer) {
  files_world_t::put(world.here / "p1.txt", "from here\n");
  local->refresh_file_list();
  ASSERT_TRUE(run_events_until([&] { return shown_names(local).contains("p1.txt"); }));
  local->file_list()->select_names({"p1.txt"});
  local->upload_or_download_file();
  ASSERT_NE(wait_alert(remote), nullptr);
  const fm_file_operation_t* asking = wait_state(2, 3);
  ASSERT_NE(asking, nullptr);
  // The id is copied because delete_operation takes the row away, and `asking` must not be read
  // after that.
  const std::uint32_t id = asking->id();
  EXPECT_GE(id, fm_file_operation_t::remote_id_base);
  EXPECT_EQ(asking->state_color(), QColor(0xFF, 0xCC, 0x00));
  window->operations()->delete_operation(id);
  EXPECT_EQ(window->operations()->find(id), nullptr);
  // The peer's job ends cancelled and leaves its file alone.
  ASSERT_TRUE(run_events_until(
      [&] {
        // The view has already forgotten the operation, so the peer's own list is asked. State 6
        // is the cancelled end; an operation that is not found counts as not yet ended, and the
        // wait goes on until its timeout.
        for (const app::file_op_ref_t& op : world.feature->remote().snapshot()) {
          if (static_cast<std::uint32_t>(op->id()) == id) return op->state() == 6;
        }
        return false;
      },
      20000));
  EXPECT_EQ(files_world_t::read(world.peer / "p1.txt"), "peer one\n");
}

TEST_F(file_manager_t, uploads_and_downloads_of_several_blocks_arrive_whole) {
  std::string big(700000, '\0');
  // i * 31 alone repeats every 256 bytes, so i / 977 shifts the pattern by one each 977 bytes.
  // Bytes 0 and 256 are both 0, but byte 1024 is 1 (31744 + 1, modulo 256). A block written 1024
  // bytes off its place would therefore show in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 977);
  files_world_t::put(world.here / "big.bin", big);
  local->refresh_file_list();
  ASSERT_TRUE(run_events_until([&] { return shown_names(local).contains("big.bin"); }));
  local->file_list()->select_names({"big.bin"});
  local->upload_or_download_file();
  ASSERT_NE(wait_state(2, 4), nullptr);
  EXPECT_EQ(files_world_t::read(world.peer / "big.bin"), big);
  remote->file_list()->select_names({"folder"});
  // The same call copies a folder with its content, so x.bin arrives under a new "folder" on this
  // side.
  remote->upload_or_download_file();
  ASSERT_NE(wait_state(1, 4), nullptr);
  EXPECT_EQ(files_world_t::read(world.here / "folder/x.bin"), std::string(3000, 'x'));
}

TEST_F(file_manager_t, withholding_the_permission_covers_the_peer_and_disables_actions) {
  // Something is selected first, so that the buttons go off because of the permission and not for
  // want of a selection. The delete button is checked again at the end without selecting anew.
  remote->file_list()->select_names({"p1.txt"});
  session.set_file_manager_allowed(false);
  ASSERT_TRUE(run_events_until([&] { return remote->error_shown(); }));
  EXPECT_EQ(remote->error_title(), "tq.dlg.availability.title");
  EXPECT_FALSE(remote->error_closable());
  // The local panel shows no error, yet its actions go off too: withholding the permission stops
  // work on both sides of the window.
  for (fm_panel_t* panel : {local, remote}) {
    EXPECT_FALSE(panel->controls()->delete_button->isEnabled());
    EXPECT_FALSE(panel->controls()->transfer_file_button->isEnabled());
    EXPECT_FALSE(panel->controls()->make_dir_button->isEnabled());
    EXPECT_FALSE(panel->controls()->dir_back_button->isEnabled());
  }
  EXPECT_FALSE(local->error_shown());
  session.set_file_manager_allowed(true);
  ASSERT_TRUE(run_events_until([&] { return !remote->error_shown(); }));
  EXPECT_TRUE(remote->controls()->delete_button->isEnabled());
}

TEST_F(file_manager_t, tab_moves_focus_between_the_panels_and_sets_the_menu_bits) {
  std::vector<std::uint32_t> actions;
  // Collects the first argument of each report; only the last one is compared, since focus and
  // selection changes may report several times.
  window->actions_changed = [&](std::uint32_t a, std::uint32_t) { actions.push_back(a); };
  window->activateWindow();
  window->move_focus();
  ASSERT_TRUE(run_events_until([&] { return local->is_focused(); }));
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QCoreApplication::sendEvent(local->file_list()->table(), &tab);
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));
  EXPECT_FALSE(local->is_focused());
  EXPECT_EQ(window->current_panel(), remote);
  remote->file_list()->select_names({"p1.txt"});
  // 0xF6 and 0xD6 differ only in the bit 0x20, which is offered for one selected entry and
  // withdrawn for two.
  EXPECT_EQ(remote->available_actions(), 0xF6u);
  remote->file_list()->select_names({"p1.txt", "folder"});
  EXPECT_EQ(remote->available_actions(), 0xD6u);
  ASSERT_FALSE(actions.empty());
  // The window must have passed on the bits of the focused panel, so the last report equals what
  // that panel answers itself.
  EXPECT_EQ(actions.back(), 0xD6u);
  QCoreApplication::sendEvent(remote->file_list()->table(), &tab);
  ASSERT_TRUE(run_events_until([&] { return local->is_focused(); }));
}

TEST_F(file_manager_t, the_main_menus_commands_act_on_the_focused_panel_as_its_bits_allow) {
  // Nothing focused: no panel takes a command.
  EXPECT_FALSE(window->perform_menu_command("fileManagerPerformNewFolder:"));
  window->activateWindow();
  remote->set_focus();
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));
  const QString peer = QString::fromStdString(world.peer.string());
  // Without a selection only a new folder is offered.
  remote->file_list()->select_names({});
  // A command whose action is not available and a name that is not known are both refused with
  // false.
  for (const char* name : {"fileManagerPerformRename:", "fileManagerPerformDelete:",
                           "fileManagerPerformTransfer:", "noSuchCommand:"})
    EXPECT_FALSE(window->perform_menu_command(name)) << name;

  remote->file_list()->select_names({"p1.txt"});
  // True means that the command was taken, not that it has finished, so its effect is waited for
  // separately.
  ASSERT_TRUE(window->perform_menu_command("fileManagerPerformTransfer:"));
  EXPECT_TRUE(
      run_events_until([&] { return std::filesystem::exists(world.here / "p1.txt"); }, 20000));
  ASSERT_TRUE(window->perform_menu_command("fileManagerPerformRename:"));
  ASSERT_TRUE(remote->file_list()->editing());
  // The editor ends on Return and gives the table its focus back.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  // The rename editor is reached as the application's focus widget, which works only because the
  // window was activated and the panel focused above.
  ASSERT_NE(editor, nullptr);
  editor->setText("by_menu.txt");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(editor, &enter);
  ASSERT_TRUE(
      run_events_until([&] { return std::filesystem::exists(world.peer / "by_menu.txt"); }, 20000));
  // Focus must be back on the panel before the next commands, because a command goes to whichever
  // panel has it.
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));

  // The Go menu's two: up to the enclosing folder, then back.
  ASSERT_TRUE(window->perform_menu_command("fileManagerPerformGoUp:"));
  ASSERT_TRUE(run_events_until([&] { return remote->current_path() != peer; }));
  EXPECT_EQ(remote->current_path(), QString::fromStdString(world.peer.parent_path().string()));
  ASSERT_TRUE(window->perform_menu_command("fileManagerPerformGoBack:"));
  ASSERT_TRUE(run_events_until([&] { return remote->current_path() == peer; }));
  EXPECT_FALSE(local->is_focused());
}

TEST_F(file_manager_t, both_panels_follow_the_list_settings_wherever_they_change) {
  files_world_t::put(world.here / ".dot", "hidden\n");
  files_world_t::put(world.peer / ".peer_dot", "hidden\n");
  // Listed (hidden entries are held, not shown).
  auto holds = [](fm_panel_t* panel, const QString& name) {
    // Looks into the model's items instead of the shown rows, so it finds hidden entries that the
    // list filters out.
    for (const fm_file_item_t& item : panel->file_list()->model().items())
      if (item.name == name) return true;
    return false;
  };
  local->refresh_file_list();
  remote->refresh_file_list();
  ASSERT_TRUE(
      run_events_until([&] { return holds(local, ".dot") && holds(remote, ".peer_dot"); }, 20000));
  // The starting point for the change below: the parent row is on and hidden entries are off, and
  // the writer flips both.
  EXPECT_TRUE(shown_names(local).contains(".."));
  EXPECT_FALSE(shown_names(local).contains(".dot"));
  // Written elsewhere (another window's panel, the settings), on a thread
  // of its own: both panels follow on the main queue.
  std::thread writer([this] {
    settings.set_bool(config::config_location_user, "tq.files.show_hidden", true);
    settings.set_bool(config::config_location_user, "tq.files.enable_parent_folder", false);
  });
  // Joined before the wait, so both writes are complete. The panels still change only when
  // run_events_until runs the main queue on this thread.
  writer.join();
  ASSERT_TRUE(run_events_until(
      [&] {
        return shown_names(local).contains(".dot") && shown_names(remote).contains(".peer_dot") &&
               !shown_names(local).contains("..") && !shown_names(remote).contains("..");
      },
      20000));
  // Gone with the session: a later change reaches no panel.
  window->reset_session();
  // The change would hide .dot again if a panel were still listening. The panels exist until
  // TearDown, so the rows can still be read after the session is gone.
  settings.set_bool(config::config_location_user, "tq.files.show_hidden", false);
  run_events_until([] { return false; }, 200);
  EXPECT_TRUE(shown_names(local).contains(".dot"));
}

TEST_F(file_manager_t, a_preview_is_fetched_only_below_the_limit) {
  using preview_t = fm_file_manager_t::preview_t;
  // One byte on either side of the limit: 1048575 is 1 MiB less one and is fetched, while exactly
  // 1048576 is already too large.
  files_world_t::put(world.peer / "small.txt", std::string(1048575, 's'));
  files_world_t::put(world.peer / "large.txt", std::string(1048576, 'l'));
  remote->refresh_file_list();
  ASSERT_TRUE(run_events_until([&] { return shown_names(remote).contains("large.txt"); }));
  window->activateWindow();
  remote->set_focus();
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));
  // Too large to fetch, and a folder: the name shows at once, a folder's
  // date with it; nothing stays "Loading...".
  remote->file_list()->select_names({"large.txt"});
  preview_t item = window->preview_item();
  EXPECT_EQ(item.kind, preview_t::name_only);
  EXPECT_EQ(item.title, "large.txt");
  EXPECT_TRUE(item.details.isEmpty());
  window->toggle_preview();
  ASSERT_NE(window->preview(), nullptr);
  EXPECT_EQ(window->preview()->title(), "large.txt");
  EXPECT_FALSE(window->preview()->shows_text());
  remote->file_list()->select_names({"folder"});
  // The open preview follows the selection by itself; toggle_preview is not called again for the
  // folder.
  ASSERT_TRUE(run_events_until([&] { return window->preview()->title() == "folder"; }));
  EXPECT_FALSE(window->preview()->details().isEmpty());
  window->toggle_preview();
  // The preview was a window of its own, so the focus is brought back before preview_item is asked
  // about the peer's panel.
  window->activateWindow();
  remote->set_focus();
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));
  remote->file_list()->select_names({"small.txt"});
  // Asking for the item is what starts the fetch. It answers "loading" at once, and the same
  // question after the copy arrived gives the file.
  item = window->preview_item();
  EXPECT_EQ(item.kind, preview_t::loading);
  const std::filesystem::path copy = world.temp / "preview" / "123456789" / "small.txt";
  // The file can exist before all its bytes are written, so the size is part of the condition.
  ASSERT_TRUE(run_events_until(
      [&] { return std::filesystem::exists(copy) && std::filesystem::file_size(copy) == 1048575; },
      20000));
  // Never listed among the operations.
  EXPECT_TRUE(window->operations()->rows().empty());
  EXPECT_FALSE(std::filesystem::exists(world.temp / "preview" / "123456789" / "large.txt"));
  item = window->preview_item();
  EXPECT_EQ(item.kind, preview_t::file);
  // The item carries the path with links resolved, so the expected one is made canonical too;
  // otherwise a temporary folder reached through a link would not match.
  EXPECT_EQ(item.path.toStdString(), std::filesystem::canonical(copy).string());
  window->toggle_preview();
  EXPECT_TRUE(window->preview()->shows_text());
  window->toggle_preview();
  EXPECT_FALSE(window->preview()->isVisible());
}

TEST_F(file_manager_t, hostile_names_from_the_peer_are_refused_with_nothing_written) {
  app::entry_list_t added = app::make_entry_list();
  for (const char* name : {"../escape.txt", "a/b", ".."}) {
    app::file_info_t entry{base::string_t(name)};
    entry.size = 10;
    added->push_back(entry);
  }
  // The entries are handed to the panel directly, because no file on disk can have a name that
  // contains a slash.
  remote->dir_content_did_change(added, {}, {});
  window->activateWindow();
  remote->set_focus();
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));
  for (const char* name : {"../escape.txt", "a/b"}) {
    remote->file_list()->select_names({name});
    EXPECT_EQ(window->preview_item().kind, fm_file_manager_t::preview_t::none) << name;
    // Calls the download itself as well, so the refusal is tested there and not only in
    // preview_item.
    remote->download_file_temporarily(name, window->preview_folder());
  }
  run_events_until([] { return false; }, 300);
  // "../escape.txt" joined to the folder of fetched copies would land one level up, in "preview";
  // the next line checks the level above that.
  EXPECT_FALSE(std::filesystem::exists(world.temp / "preview" / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(world.temp / "escape.txt"));
  EXPECT_TRUE(window->operations()->rows().empty());
}

TEST_F(file_manager_t, closing_lets_go_of_the_session_once_and_says_so) {
  base::install_log_file(false);
  const base::string_t previous = base::log_path();
  const std::filesystem::path log = world.temp / "fm.trace";
  // The log goes to a file of this test while the session is released, and the earlier path is put
  // back before any check that could end the test early.
  base::set_log_path(base::string_t(log.c_str()));
  window->reset_session();
  window->reset_session();
  base::set_log_path(previous);
  EXPECT_FALSE(window->bound());
  EXPECT_FALSE(remote->bound());
  const std::string text = base::test::read_file(log.string());
  const std::size_t first = text.find("FM: resetSession");
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from first + 1 finds a second line if there is one. The call in TearDown comes
  // after the path was restored and so is not in this text.
  EXPECT_EQ(text.find("FM: resetSession", first + 1), std::string::npos);
}

TEST_F(file_manager_t, the_information_panel_shows_one_file_at_once_and_a_folder_after_counting) {
  local->file_list()->select_names({"h1.txt"});
  local->get_info();
  ASSERT_NE(local->info_panel(), nullptr);
  // One file's details are known at once, so nothing has to be counted.
  EXPECT_FALSE(local->info_panel()->waiting());
  EXPECT_EQ(local->info_panel()->name_text(), "h1.txt");
  EXPECT_TRUE(local->info_panel()->dates_shown());
  local->hide_file_info();
  EXPECT_EQ(local->info_panel(), nullptr);
  remote->file_list()->select_names({"folder", "p1.txt"});
  remote->get_info();
  ASSERT_NE(remote->info_panel(), nullptr);
  EXPECT_FALSE(remote->info_panel()->dates_shown());
  // A folder's size has to be gathered on the peer first, so the panel waits before it shows the
  // total.
  ASSERT_TRUE(run_events_until([&] { return !remote->info_panel()->waiting(); }, 20000));
  EXPECT_TRUE(remote->info_panel()->name_text().endsWith(", ..."));
  // x.bin and p1.txt together: 3000 + 9 = 3009 bytes, and 3009 / 1024 is 2.938, shown as 2.94.
  EXPECT_EQ(remote->info_panel()->size_text().toStdString(), "2.94 KiB (3009 B)");
}

TEST_F(file_manager_t, only_this_machines_files_open_here) {
  remote->file_list()->select_names({"p1.txt"});
  remote->file_list()->execute_selected_item();
  // The peer's path joined with its name names nothing of this machine.
  EXPECT_TRUE(opened.isEmpty());
  local->file_list()->select_names({"h1.txt"});
  local->file_list()->execute_selected_item();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toStdString(), std::filesystem::canonical(world.here / "h1.txt").string());
  // The local menu's last two items open the file and show its folder.
  const QStringList titles = local->context_menu_titles();
  // The local menu has 8 items and the peer's 6; the two that need a file of this machine are left
  // out there.
  ASSERT_EQ(titles.size(), 8);
  EXPECT_EQ(titles[7], "Show in File Manager");
  EXPECT_EQ(remote->context_menu_titles().size(), 6);
  local->reveal_in_file_manager("h1.txt");
  remote->reveal_in_file_manager("p1.txt");
  // Both reveals have run, yet only one path was added: the local one opened the containing folder
  // through the same hook, and the peer's opened nothing.
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1].toStdString(), std::filesystem::canonical(world.here).string());
}

// Pictures for a person to look at (scripts/ui_snapshots.sh).
class file_manager_snapshot : public file_manager_t {
 protected:
  // Reached from the base's SetUp, so the window is built with readable English instead of keys.
  app::i_ui_texts_t& used_texts() override { return english; }
  // Destroyed before the base's members, which is fine only because TearDown has already dropped
  // the window that was given this table.
  testing::table_texts_t english{testing::english_table()};
};

TEST_F(file_manager_snapshot, panels_operations_alert_information_preview_and_error) {
  std::string big(600000, 'b');
  files_world_t::put(world.here / "p1.txt", "here's own\n");
  files_world_t::put(world.peer / "holiday.txt", "Pictures of the trip\n");
  // A long name fits its row on one line (the walk of each picture measures it).
  files_world_t::put(world.peer / "Pictures of the trip to the mountains, second week.txt", "x\n");
  files_world_t::put(world.peer / "big.bin", big);
  remote->refresh_file_list();
  local->refresh_file_list();
  ASSERT_TRUE(run_events_until([&] { return shown_names(remote).contains("big.bin"); }));
  ASSERT_TRUE(run_events_until([&] { return shown_names(local).contains("p1.txt"); }));
  remote->file_list()->select_names({"big.bin"});
  remote->upload_or_download_file();
  ASSERT_NE(wait_state(1, 4), nullptr);
  remote->file_list()->select_names({"p1.txt"});
  remote->upload_or_download_file();
  QMessageBox* alert = wait_alert(local);
  ASSERT_NE(alert, nullptr);
  // The row must show that it waits for an answer before the picture is taken; the short run of
  // events after it lets the widgets finish painting.
  ASSERT_NE(wait_state(1, 3), nullptr);
  run_events_until([] { return false; }, 100);
  testing::keep_snapshot(*window, "file_manager");
  testing::keep_snapshot(*alert, "file_manager_conflict_alert");
  press(alert, fm_tag_second);
  ASSERT_NE(wait_state(1, 4), nullptr);

  remote->file_list()->select_names({"folder", "holiday.txt"});
  remote->get_info();
  ASSERT_TRUE(run_events_until([&] { return !remote->info_panel()->waiting(); }, 20000));
  testing::keep_snapshot(*remote, "file_manager_information");
  remote->hide_file_info();

  window->activateWindow();
  remote->set_focus();
  ASSERT_TRUE(run_events_until([&] { return remote->is_focused(); }));
  remote->file_list()->select_names({"holiday.txt"});
  window->toggle_preview();
  ASSERT_TRUE(run_events_until([&] { return window->preview()->shows_text(); }, 20000));
  testing::keep_snapshot(*window->preview(), "file_manager_preview");
  window->toggle_preview();

  // A listing the peer refused (access denied).
  remote->file_list_did_receive(app::entry_list_t(), 4);
  // No wait is needed: the refused listing was handed to the panel by a direct call, which shows
  // the error before it returns.
  ASSERT_TRUE(remote->error_shown());
  testing::keep_snapshot(*remote, "file_manager_error");
}

}  // namespace
}  // namespace ui
