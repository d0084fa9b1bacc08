/*
 * Checks the backup of user.conf on real files in a temporary directory, and the quit rules as
 * plain function calls. The backup test runs one body over a table: each row writes its files,
 * calls back_up_user_config once, then compares the outcome, the contents of the files and their
 * permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/files/temp_dir_test_util.h"
#include "config/store/config_test_util.h"
#include "ui/shell/shell_rules.h"
#include "ui/shell/user_config_backup.h"

namespace {

using ui::backup_outcome_t;

// In the first row the result keeps its own language "de" and gains alice and bob in the backup's
// order, while the backup's "en" is not taken over. Once user.conf has a roster line of its own,
// as with carol, the copy goes the other way and replaces the backup.
TEST(user_config_backup, the_backup_gives_back_only_the_roster_lines_user_conf_lost) {
  const struct {
    const char* what;
    const char* config;  // null: no user.conf
    const char* backup;  // null: no backup
    bool installed;
    unsigned gid;
    backup_outcome_t outcome;
    const char* config_after;
    const char* backup_after;
  } cases[] = {
      {"roster lost, backup has it", "tq.ui.lang=de\n",
       "tq.roster.items.1=alice\ntq.ui.lang=en\ntq.roster.items.2=bob\n", true, 1000,
       backup_outcome_t::restored,
       "tq.ui.lang=de\ntq.roster.items.1=alice\ntq.roster.items.2=bob\n",
       "tq.roster.items.1=alice\ntq.ui.lang=en\ntq.roster.items.2=bob\n"},
      {"no line end before the restored lines", "tq.ui.lang=de", "tq.roster.items.1=alice\n", true,
       1000, backup_outcome_t::restored, "tq.ui.lang=de\ntq.roster.items.1=alice\n",
       "tq.roster.items.1=alice\n"},
      {"roster kept: the backup is refreshed", "tq.roster.items.1=carol\n",
       "tq.roster.items.1=alice\n", true, 1000, backup_outcome_t::refreshed,
       "tq.roster.items.1=carol\n", "tq.roster.items.1=carol\n"},
      {"neither has a roster", "tq.ui.lang=de\n", "tq.ui.lang=en\n", true, 1000,
       backup_outcome_t::refreshed, "tq.ui.lang=de\n", "tq.ui.lang=de\n"},
      {"no backup yet", "tq.ui.lang=de\n", nullptr, true, 1000, backup_outcome_t::refreshed,
       "tq.ui.lang=de\n", "tq.ui.lang=de\n"},
      {"no user.conf", nullptr, "tq.roster.items.1=alice\n", true, 1000, backup_outcome_t::skipped,
       nullptr, "tq.roster.items.1=alice\n"},
      {"not installed", "tq.ui.lang=de\n", "tq.roster.items.1=alice\n", false, 1000,
       backup_outcome_t::skipped, "tq.ui.lang=de\n", "tq.roster.items.1=alice\n"},
      {"root's group", "tq.ui.lang=de\n", "tq.roster.items.1=alice\n", true, 0,
       backup_outcome_t::skipped, "tq.ui.lang=de\n", "tq.roster.items.1=alice\n"},
  };
  // Each row gets a new directory, so no file of an earlier row can affect it.
  for (const auto& c : cases) {
    base::test::temp_dir_t dir;
    const std::string config = dir.path() + "/user.conf";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the call under test.
    if (c.config != nullptr) std::ofstream(config) << c.config;
    if (c.backup != nullptr) std::ofstream(config + ".bak") << c.backup;
    EXPECT_EQ(ui::back_up_user_config(config, c.installed, c.gid), c.outcome) << c.what;
    if (c.config_after != nullptr) {
      EXPECT_EQ(config_test::read_text(config), c.config_after) << c.what;
    }
    EXPECT_EQ(config_test::read_text(config + ".bak"), c.backup_after) << c.what;
    struct stat st {};
    // A skipped run writes nothing, so it has no mode to check. A restore writes user.conf, a
    // refresh writes the backup.
    if (c.outcome != backup_outcome_t::skipped) {
      const std::string written =
          c.outcome == backup_outcome_t::restored ? config : config + ".bak";
      ASSERT_EQ(::stat(written.c_str(), &st), 0);
      // The mask takes the group and other bits: mode 0600 gives 0, while 0644 would give 044 and
      // fail.
      EXPECT_EQ(st.st_mode & 077, 0u) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(config + ".tmp")) << c.what;
  }
}

TEST(shell_rules, a_remote_quit_asks_unless_logout_restart_or_support_queue) {
  using ui::quit_request_t;
  // The values stand in the order remote, logout, restart, support_queue_mode.
  EXPECT_TRUE(ui::quit_asks_first({true, false, false, false}));
  EXPECT_FALSE(ui::quit_asks_first({false, false, false, false}));  // local
  EXPECT_FALSE(ui::quit_asks_first({true, true, false, false}));
  EXPECT_FALSE(ui::quit_asks_first({true, false, true, false}));
  EXPECT_FALSE(ui::quit_asks_first({true, false, false, true}));
  using std::chrono::seconds;
  // Seconds 0 and 119 lie inside the window and 121 outside; a negative time is never inside.
  EXPECT_TRUE(ui::within_logout(seconds(0)));
  EXPECT_TRUE(ui::within_logout(seconds(119)));
  EXPECT_FALSE(ui::within_logout(seconds(121)));
  EXPECT_FALSE(ui::within_logout(seconds(-1)));
  EXPECT_TRUE(ui::relaunches(true, {}));
  EXPECT_FALSE(ui::relaunches(false, {}));
  EXPECT_FALSE(ui::relaunches(true, {false, true, false, false}));
  EXPECT_FALSE(ui::relaunches(true, {false, false, true, false}));
}

}  // namespace
