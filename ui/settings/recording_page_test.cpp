// The Recording page through its real widgets on a real store, with the
// folder panel replaced by the test's answers.

#include "ui/settings/recording_page.h"

#include <QDir>
#include <QFile>

#include "config/locations/data_locations.h"
#include "ui/settings/page_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class recording_page_test : public testing::settings_root_test {
 protected:
  void SetUp() override {
    settings_root_test::SetUp();
    default_folder_ = qtext(app::data_locations::recordings_dir());
  }
  std::unique_ptr<recording_page_t> page() {
    settings_context_t context = store_context();
    // A recording plays in the program's player, never in another program.
    context.play_recording = [this](const std::string& path) {
      played_.push_back(QString::fromStdString(path));
    };
    context.open_file = [this](const std::string& path) { opened_.push_back(path); };
    auto p = testing::make_page<recording_page_t>("tq.settings.recording", context);
    p->chooser = [this](QWidget*, const QString& start, bool folders, const QString& type) {
      asked_.push_back({start, folders, type});
      return answer_;
    };
    return p;
  }
  std::string user(const char* key) { return at(config::config_location_user, key); }

  struct asked_t {
    QString start;
    bool folders;
    QString type;
  };
  QString default_folder_;
  QString answer_;
  std::vector<asked_t> asked_;
  std::vector<QString> played_;
  std::vector<std::string> opened_;
};

TEST_F(recording_page_test, the_folder_chooser_says_ok) {
  set(config::config_location_user, "tq.recording.path_cfg", "2");
  auto p = testing::make_page<recording_page_t>("tq.settings.recording", store_context());
  EXPECT_EQ(testing::accept_label_of_dialog([&] { p->choose()->click(); }),
            QStringLiteral("tq.dlg.ok"));
  EXPECT_EQ(user("tq.recording.path_cfg"), "1");
}

TEST_F(recording_page_test, folder_modes_show_the_default_or_the_stored_path) {
  const struct {
    const char* mode;
    const char* path;
    bool custom;
    const char* shown;  // null: the default folder
  } cases[] = {{nullptr, nullptr, false, nullptr},
               {"0", "/srv/rec", false, nullptr},
               {"3", "/srv/rec", false, nullptr},
               {"2", "/srv/rec", true, "/srv/rec"},
               {"2", nullptr, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "-");
    store_.remove("tq.recording.path_cfg");
    store_.remove("tq.recording.path");
    if (c.mode) set(config::config_location_user, "tq.recording.path_cfg", c.mode);
    if (c.path) set(config::config_location_user, "tq.recording.path", c.path);
    auto p = page();
    EXPECT_EQ(p->custom_path()->isChecked(), c.custom);
    EXPECT_EQ(p->default_path()->isChecked(), !c.custom);
    EXPECT_EQ(p->choose()->isEnabled(), c.custom);
    EXPECT_EQ(p->path_link()->text(), c.shown ? QString::fromUtf8(c.shown) : default_folder_);
  }
}

TEST_F(recording_page_test, a_chosen_folder_is_stored_and_a_cancel_goes_back_to_the_default) {
  auto p = page();
  const QString folder = QString::fromStdString(root_.home()) + QStringLiteral("/rec");
  ASSERT_TRUE(QDir().mkpath(folder));
  answer_ = folder;
  p->custom_path()->click();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(asked_[0].folders);
  EXPECT_TRUE(asked_[0].start.isEmpty());
  EXPECT_EQ(asked_[0].type, QStringLiteral("korvane"));
  EXPECT_EQ(user("tq.recording.path_cfg"), "2");
  EXPECT_EQ(user("tq.recording.path"), folder.toStdString());
  EXPECT_EQ(p->path_link()->text(), folder);
  EXPECT_TRUE(p->choose()->isEnabled());

  // Choose starts on the Desktop; a cancel there falls back to the default.
  answer_.clear();
  p->choose()->click();
  EXPECT_EQ(asked_.back().start, qtext(app::data_locations::desktop_path()));
  EXPECT_EQ(user("tq.recording.path_cfg"), "1");
  EXPECT_EQ(p->path_link()->text(), default_folder_);
  EXPECT_TRUE(p->default_path()->isChecked());
  p->custom_path()->click();
  EXPECT_EQ(user("tq.recording.path_cfg"), "1");
}

TEST_F(recording_page_test, the_path_text_plays_a_recording_and_keeps_the_folder) {
  const QString folder = QString::fromStdString(root_.home()) + QStringLiteral("/rec");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + QStringLiteral("/one.korvane");
  QFile made(file);
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  set(config::config_location_user, "tq.recording.path_cfg", "2");
  set(config::config_location_user, "tq.recording.path", folder.toUtf8().constData());
  auto p = page();
  answer_ = file;
  p->path_link()->click();
  EXPECT_FALSE(asked_.back().folders);
  EXPECT_EQ(asked_.back().start, folder);
  ASSERT_EQ(played_.size(), 1u);
  EXPECT_EQ(played_[0], file);
  EXPECT_TRUE(opened_.empty());
  // Browsing and cancelling keeps the chosen folder.
  answer_.clear();
  p->path_link()->click();
  EXPECT_EQ(user("tq.recording.path_cfg"), "2");
  EXPECT_EQ(user("tq.recording.path"), folder.toStdString());
}

TEST_F(recording_page_test, automatic_starts_write_one_or_zero_and_follow_the_build) {
  auto p = page();
  EXPECT_FALSE(p->autostart_incoming()->isChecked());
  p->autostart_incoming()->click();
  p->autostart_outgoing()->click();
  EXPECT_EQ(user("tq.recording.auto_start.incoming"), "1");
  EXPECT_EQ(user("tq.recording.auto_start.outgoing"), "1");
  p->autostart_outgoing()->click();
  EXPECT_EQ(user("tq.recording.auto_start.outgoing"), "0");
  system("tq.features.accept", "false");
  auto without_incoming = page();
  EXPECT_TRUE(without_incoming->autostart_incoming()->isHidden());
  EXPECT_FALSE(without_incoming->autostart_outgoing()->isHidden());
}

TEST_F(recording_page_test, shown_again_it_shows_what_was_stored_meanwhile) {
  auto p = page();
  p->show();
  EXPECT_FALSE(p->autostart_outgoing()->isChecked());
  // Another page shown; the session window records from now on.
  p->hide();
  set(config::config_location_user, "tq.recording.auto_start.outgoing", "1");
  set(config::config_location_user, "tq.recording.path_cfg", "2");
  p->show();
  EXPECT_TRUE(p->autostart_outgoing()->isChecked());
  EXPECT_TRUE(p->custom_path()->isChecked());
}

TEST_F(recording_page_test, forced_keys_disable_their_controls) {
  const struct {
    const char* forced_key;
    bool incoming, default_radio, custom;
  } cases[] = {{"tq.recording.auto_start.incoming", false, true, true},
               {"tq.recording.path", false, true, false},
               {"tq.recording.path_cfg", false, false, false}};
  set(config::config_location_user, "tq.recording.path_cfg", "2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forced_key);
    policy(c.forced_key, c.forced_key == std::string("tq.recording.path") ? "/srv/x" : "2");
    auto p = page();
    EXPECT_EQ(p->autostart_incoming()->isEnabled(), c.incoming);
    EXPECT_TRUE(p->autostart_outgoing()->isEnabled());
    EXPECT_EQ(p->default_path()->isEnabled(), c.default_radio);
    EXPECT_EQ(p->custom_path()->isEnabled(), c.custom);
    EXPECT_EQ(p->choose()->isEnabled(), c.custom);
    EXPECT_EQ(p->path_link()->isEnabled(), c.custom);
    if (!c.custom) testing::keep_snapshot(*p, "settings_recording_forced");
  }
}

}  // namespace
}  // namespace ui
