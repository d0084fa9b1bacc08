// The install tiles over the speed-dial model of a real frontend and the
// package files of a fake root: which mode each installed copy gives, when
// the service offer shows, and that its dismissal takes it away for good.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLayout>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/external_commands.h"
#include "app/platform/helper_tool_client.h"
#include "ui/main/tiles/speed_dial_test_util.h"
#include "ui/main/tiles/tiles_view.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

// Leaves service_refused at false; make_view fills it in from the settings at each fetch.
install_facts_t facts_of(bool shows_status, bool install_allowed, bool installed_instance,
                         bool global_service, const char* newer_version = "") {
  install_facts_t facts;
  facts.shows_status_tile = shows_status;
  facts.install_allowed = install_allowed;
  facts.installed_instance = installed_instance;
  facts.global_service = global_service;
  facts.newer_version = newer_version;
  return facts;
}

class install_tiles_test : public testing::speed_dial_fixture_t {
 protected:
  void TearDown() override {
    // The view refers to the model and the frontend's provider, so it goes before the base class
    // takes those down.
    view_.reset();
    speed_dial_fixture_t::TearDown();
  }
  // The package's files (when `files`) and a package database that knows
  // `version` (none when null).
  void lay_out_package(bool files, const char* version) {
    namespace fs = std::filesystem;
    // The script has to lie where the program looks for the query tool, so the path comes from the
    // same function that maps system tools.
    const std::string query = app::system_tool("/usr/bin/dpkg-query");
    for (const std::string& path : {app::helper_tool_client_t::installed_executable(),
                                    app::helper_tool_client_t::policy_file(), query})
      fs::create_directories(fs::path(path).parent_path());
    for (const std::string& path : {app::helper_tool_client_t::installed_executable(),
                                    app::helper_tool_client_t::policy_file()}) {
      // Files left by an earlier case are removed again, so cases can follow in any order.
      // Removing a path that does not exist is no error.
      if (files)
        std::ofstream(path) << "#!/bin/sh\n";
      else
        fs::remove(path);
    }
    // Replaces the query tool with a script that prints the version, such as 9.0.0, on a line of
    // its own, or exits with 1 when the package is unknown. The temporary stream closes at the end
    // of the statement, so the script is complete before it is run.
    std::ofstream(query) << "#!/bin/sh\n"
                         << (version == nullptr
                                 ? std::string("exit 1\n")
                                 : "printf '%s\\n' '" + std::string(version) + "'\n");
    ::chmod(query.c_str(), 0755);
  }
  tiles_view_t& make_view() {
    speed_dial_model_t& model = make();
    model.follow_settings(frontend_->provider());
    // Called again for later fetches and reads facts_ each time, so a test can change the facts
    // without making a new view. The refusal is set on a copy, which leaves facts_ as the test
    // wrote it.
    model.use_install_facts([this] {
      install_facts_t shown = facts_;
      // As the main window reads it: the tile's own record of the refusal.
      shown.service_refused = !install_service_tile_t::offered(frontend_->provider());
      return shown;
    });
    tiles_view_t::hooks_t hooks;
    hooks.open_install_view = [this] { ++install_views_; };
    hooks.report_usage = [this](const char* event) { reports_.push_back(event); };
    hooks.install_service = [this] { ++service_installs_; };
    view_ = std::make_unique<tiles_view_t>(texts_, frontend_->provider(), model, hooks);
    view_->resize(700, 500);
    view_->show();
    return *view_;
  }
  // Null past the last tile lets a test check that nothing follows the expected ones. The view
  // must have been made before.
  QWidget* news_tile_at(int index) {
    QLayout* layout = view_->findChild<QWidget*>("newsTiles")->layout();
    return index < layout->count() ? layout->itemAt(index)->widget() : nullptr;
  }

  testing::table_texts_t texts_;
  install_facts_t facts_;
  std::unique_ptr<tiles_view_t> view_;
  int install_views_ = 0, service_installs_ = 0;
  std::vector<std::string> reports_;
};

TEST_F(install_tiles_test, each_installed_copy_gives_its_mode_and_the_service_offer_its_rules) {
  using mode_t = install_tile_mode_t;
  // Where status_shown is false, mode and version are not compared. The versions are literal and
  // measured against the program's own 9.0.0, so a change of that version means changing the rows
  // too.
  const struct {
    const char* name;
    bool files;
    const char* package;
    install_facts_t facts;
    bool status_shown;
    mode_t mode;
    const char* version;
    // In these rows the offer shows when the installed copy runs, installing is allowed and the
    // process is not on the system-wide service. It does not depend on the status tile: the last
    // row has the offer alone.
    bool service_shown;
  } cases[] = {
      {"nothing installed", false, nullptr, facts_of(true, true, false, false), true,
       mode_t::not_installed, "9.0.0", false},
      {"an older package", true, "8.4.1-1", facts_of(true, true, false, false), true,
       mode_t::older_installed, "9.0.0", false},
      {"an unreadable version", true, "nine", facts_of(true, true, false, false), true,
       mode_t::older_installed, "9.0.0", false},
      {"a newer package", true, "9.1.0", facts_of(true, true, false, false), true,
       mode_t::newer_installed, "9.0.0", false},
      {"the same package", true, "9.0.0", facts_of(true, true, false, false), true,
       mode_t::same_installed, "9.0.0", false},
      {"a database entry without the files", false, "9.0.0", facts_of(true, true, false, false),
       true, mode_t::not_installed, "9.0.0", false},
      {"not installed, installing not allowed", false, nullptr, facts_of(true, false, false, false),
       true, mode_t::up_to_date, "", false},
      {"the installed copy runs", true, "9.0.0", facts_of(true, true, true, false), true,
       mode_t::up_to_date, "", true},
      {"the installed copy with a newer version out", true, "9.0.0",
       facts_of(true, true, true, false, "9.2.0"), true, mode_t::download_available, "9.2.0", true},
      {"the installed copy on the system-wide service", true, "9.0.0",
       facts_of(true, true, true, true), true, mode_t::up_to_date, "", false},
      {"installing not allowed in the installed copy", true, "9.0.0",
       facts_of(true, false, true, false), true, mode_t::up_to_date, "", false},
      {"status tile switched off", true, "8.0.0", facts_of(false, true, true, false), false,
       mode_t::up_to_date, "", true},
  };
  // One view serves all the cases, so each row also checks that tiles of the previous row are
  // taken away.
  tiles_view_t& view = make_view();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_package(c.files, c.package);
    facts_ = c.facts;
    view.refresh();
    const auto& install = model_->groups().install;
    // Stops here on a mismatch, because the lines below dereference both the optional and the
    // tile.
    ASSERT_EQ(install.has_value(), c.status_shown);
    ASSERT_EQ(view.install_status_tile() != nullptr, c.status_shown);
    if (c.status_shown) {
      EXPECT_EQ(install->mode, c.mode);
      EXPECT_EQ(install->version, c.version);
      EXPECT_EQ(view.install_status_tile()->mode(), c.mode);
    }
    EXPECT_EQ(model_->groups().service_install, c.service_shown);
    EXPECT_EQ(view.install_service_tile() != nullptr, c.service_shown);
    // First of the news: the status, then the service offer.
    int at = 0;
    if (c.status_shown) {
      EXPECT_EQ(news_tile_at(at++), view.install_status_tile());
    }
    if (c.service_shown) {
      EXPECT_EQ(news_tile_at(at++), view.install_service_tile());
    }
    // The index now equals the number of tiles expected, for example 2 when both show, so a tile
    // left over from an earlier row would be found here.
    EXPECT_EQ(news_tile_at(at), nullptr);
  }
  // Without facts (no main window yet) no install tiles.
  model_->use_install_facts(nullptr);
  view.refresh();
  EXPECT_FALSE(model_->groups().install.has_value());
  EXPECT_EQ(news_tile_at(0), nullptr);
}

TEST_F(install_tiles_test, the_links_reach_the_window_and_a_dismissed_service_offer_stays_away) {
  lay_out_package(true, "9.0.0");
  // The installed copy, with installing allowed and no system-wide service, is the state in which
  // both tiles show.
  facts_ = facts_of(true, true, true, false);
  tiles_view_t& view = make_view();
  view.refresh();
  ASSERT_NE(view.install_status_tile(), nullptr);
  ASSERT_NE(view.install_service_tile(), nullptr);
  QTest::mouseClick(view.install_status_tile()->link(), Qt::LeftButton);
  EXPECT_EQ(install_views_, 1);
  // One click on the link does two things: it opens the install view and reports the event once.
  EXPECT_EQ(reports_, std::vector<std::string>{"install_panel"});
  QTest::mouseClick(view.install_service_tile()->install_button(), Qt::LeftButton);
  EXPECT_EQ(service_installs_, 1);
  // Installing is not refusing: the next fetch offers it again.
  view.refresh();
  // The tile is looked up again after the refresh, as a pointer kept from before might belong to a
  // tile already replaced.
  ASSERT_NE(view.install_service_tile(), nullptr);
  // Answers the confirmation at once by calling done, so the test does not wait for a dialog.
  view.install_service_tile()->confirm_dismissal = [](std::function<void()> done) { done(); };
  QTest::mouseClick(view.install_service_tile()->close_button(), Qt::LeftButton);
  ASSERT_TRUE(pump_until([&] { return view.install_service_tile() == nullptr; }));
  EXPECT_NE(view.install_status_tile(), nullptr);
  // facts_ has not changed, so only the refusal stored in the settings can keep the offer away
  // after this fetch.
  view.refresh();
  EXPECT_EQ(view.install_service_tile(), nullptr);
  EXPECT_FALSE(model_->groups().service_install);
}

}  // namespace
}  // namespace ui
