#include "ui/main/connection_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

struct connect_t {
  QString address;
  int type;
  bool operator==(const connect_t&) const = default;
};

class fixed_suggestions_t : public ui::i_address_suggestions_t {
 public:
  QStringList matching(const QString& text) override {
    QStringList out;
    for (const QString& s : all) {
      if (s.startsWith(text)) out.push_back(s);
    }
    return out;
  }
  QStringList all;
};

class address_field_test : public ::testing::Test {
 protected:
  ui::address_field_t& make(bool file_manager = true) {
    file_manager_ = file_manager;
    window_ = std::make_unique<QWidget>();
    window_->resize(600, 60);
    field_ = new ui::address_field_t(
        texts_,
        [this](const QString& a, int t) {
          connects_.push_back({a, t});
        },
        [this] { return file_manager_; }, &suggestions_, window_.get());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    field_->setFocus();
    return *field_;
  }
  ui::testing::table_texts_t texts_;
  fixed_suggestions_t suggestions_;
  bool file_manager_ = true;
  std::unique_ptr<QWidget> window_;
  ui::address_field_t* field_ = nullptr;
  std::vector<connect_t> connects_;
};

TEST_F(address_field_test, the_buttons_show_with_text_and_connect_by_their_type) {
  ui::address_field_t& field = make(false);
  EXPECT_FALSE(field.desktop_action().isVisible());
  EXPECT_FALSE(field.vpn_action().isVisible());
  QTest::keyClicks(&field, "7");
  EXPECT_TRUE(field.desktop_action().isVisible());
  EXPECT_TRUE(field.files_action().isVisible());
  // Shown but disabled while the file manager is switched off.
  EXPECT_FALSE(field.files_action().isEnabled());
  field.desktop_action().trigger();
  field.vpn_action().trigger();
  EXPECT_EQ(connects_, (std::vector<connect_t>{{"7", 125}, {"7", 200}}));
  QTest::keyClick(&field, Qt::Key_Backspace);
  EXPECT_FALSE(field.desktop_action().isVisible());
}

TEST_F(address_field_test, return_starts_a_desktop_session_to_the_text_as_typed) {
  ui::address_field_t& field = make();
  QTest::keyClicks(&field, " 123 456 789");
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_EQ(connects_, (std::vector<connect_t>{{" 123 456 789", 125}}));
}

TEST_F(address_field_test, return_takes_the_first_suggestion_when_none_is_chosen) {
  suggestions_.all = {"123000", "123999"};
  ui::address_field_t& field = make();
  QTest::keyClicks(&field, "123");
  ASSERT_TRUE(field.dropdown_shown());
  EXPECT_EQ(field.dropdown().count(), 2);
  EXPECT_GE(field.dropdown().width(), ui::address_field_t::min_dropdown_width);
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_FALSE(field.dropdown_shown());
  EXPECT_EQ(field.text(), "123000");
  EXPECT_EQ(connects_, (std::vector<connect_t>{{"123000", 125}}));
}

TEST_F(address_field_test, tab_completes_and_down_enters_the_list) {
  suggestions_.all = {"alpha-host", "alpine"};
  ui::address_field_t& field = make();
  QTest::keyClicks(&field, "alp");
  QTest::keyClick(&field, Qt::Key_Tab);
  EXPECT_EQ(field.text(), "alpha-host");
  EXPECT_TRUE(field.hasFocus());
  QTest::keyClicks(&field, "x");
  // Nothing matches: the list says so.
  ASSERT_TRUE(field.dropdown_shown());
  EXPECT_EQ(field.dropdown().count(), 0);
  EXPECT_TRUE(field.no_results().isVisible());
  EXPECT_EQ(field.dropdown().height(), ui::address_field_t::empty_dropdown_height);
  // Tab with no suggestion keeps the text and the focus.
  QTest::keyClick(&field, Qt::Key_Tab);
  EXPECT_EQ(field.text(), "alpha-hostx");
  EXPECT_TRUE(field.hasFocus());
  field.set_address("");
  QTest::keyClicks(&field, "al");
  ASSERT_TRUE(field.dropdown_shown());
  QTest::keyClick(&field, Qt::Key_Down);
  EXPECT_EQ(field.dropdown().currentRow(), 0);
  EXPECT_FALSE(field.no_results().isVisible());
  EXPECT_TRUE(connects_.empty());
}

TEST_F(address_field_test, in_the_list_rows_fill_the_field_and_up_tab_and_escape_leave_it) {
  suggestions_.all = {"alpha-host", "alpine"};
  ui::address_field_t& field = make();
  QListWidget& list = field.dropdown();
  QTest::keyClicks(&field, "alp");
  QTest::keyClick(&field, Qt::Key_Down);
  ASSERT_EQ(list.currentRow(), 0);
  // The chosen row's address goes into the field.
  EXPECT_EQ(field.text(), "alpha-host");
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_EQ(field.text(), "alpine");
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.currentRow(), 0);
  // Up on the first row, and Tab, give the keyboard back with nothing
  // chosen; the list stays.
  for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Tab}) {
    QTest::keyClick(&field, Qt::Key_Down);
    ASSERT_EQ(list.currentRow(), 0);
    QTest::keyClick(&list, key);
    EXPECT_EQ(list.currentRow(), -1) << key;
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 2000)) << key;
    EXPECT_TRUE(field.dropdown_shown()) << key;
  }
  // Escape closes it.
  QTest::keyClick(&field, Qt::Key_Down);
  QTest::keyClick(&list, Qt::Key_Escape);
  EXPECT_FALSE(field.dropdown_shown());
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 2000));
  EXPECT_TRUE(connects_.empty());
}

TEST_F(address_field_test, down_without_suggestions_is_left_to_the_field) {
  ui::address_field_t& field = make();
  QTest::keyClicks(&field, "9");
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(&field, &down);
  EXPECT_EQ(field.dropdown().count(), 0);
  EXPECT_EQ(field.dropdown().currentRow(), -1);
  EXPECT_EQ(field.text(), "9");
}

TEST_F(address_field_test, the_suggestions_close_on_a_click_elsewhere_or_when_the_program_leaves) {
  suggestions_.all = {"123000", "123999"};
  ui::address_field_t& field = make();
  auto* other = new QPushButton("other", window_.get());
  other->move(0, 30);
  other->show();
  // A click into the list or the field keeps it; one elsewhere closes it.
  QTest::keyClicks(&field, "123");
  ASSERT_TRUE(field.dropdown_shown());
  QTest::mouseClick(&field, Qt::LeftButton);
  EXPECT_TRUE(field.dropdown_shown());
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_FALSE(field.dropdown_shown());
  // The program goes to the background.
  field.setFocus();
  QTest::keyClicks(&field, "9");
  ASSERT_TRUE(field.dropdown_shown());
  QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
  QCoreApplication::sendEvent(qApp, &inactive);
  EXPECT_FALSE(field.dropdown_shown());
}

class connection_panel_test : public ::testing::Test {
 protected:
  std::unique_ptr<ui::connection_panel_t> make(std::map<std::string, std::string> keys) {
    settings_ = std::make_unique<config::config_provider_t>();
    settings_->add_layer(config::config_location_user,
                         std::make_unique<config_test::memory_layer_t>());
    for (const auto& [k, v] : keys) {
      settings_->set(config::config_location_user, k.c_str(), base::string_t(v.c_str()));
    }
    config_ = std::make_unique<ui::client_config_t>(settings_.get(), std::string_view());
    ui::connection_panel_t::hooks_t hooks;
    hooks.connect = [this](const QString& a, int t) { connects_.push_back({a, t}); };
    hooks.open_account = [this] { ++accounts_; };
    hooks.login_forced = [this] { return forced_; };
    hooks.report_usage = [this](const char* e) { usage_.push_back(e); };
    return std::make_unique<ui::connection_panel_t>(texts_, *config_, numbers_, hooks);
  }
  ui::testing::table_texts_t texts_;
  ui::toolbar_numbers_t numbers_;
  std::unique_ptr<config::config_provider_t> settings_;
  std::unique_ptr<ui::client_config_t> config_;
  std::vector<connect_t> connects_;
  std::vector<std::string> usage_;
  int accounts_ = 0;
  bool forced_ = false;
};

TEST_F(connection_panel_test, the_toolbar_and_sections_follow_the_switches) {
  const struct {
    const char* name;
    std::map<std::string, std::string> keys;
    QStringList items;
    bool own_desk;
    bool tiles;
  } rows[] = {
      {"everything",
       {{"tq.features.connect", "1"},
        {"tq.features.accept", "1"},
        {"tq.features.address_book", "1"},
        {"tq.features.user_account", "1"}},
       {"abookId", "onlineStateId", "searchId", "NSToolbarFlexibleSpaceItem", "accountId",
        "newTabId", "hambyId"},
       true,
       true},
      {"no address book",
       {{"tq.features.connect", "1"}},
       {"onlineStateId", "searchId", "NSToolbarFlexibleSpaceItem", "newTabId", "hambyId"},
       false,
       true},
      {"no outgoing sessions",
       {{"tq.features.accept", "1"}, {"tq.features.address_book", "1"}},
       {"onlineStateId", "NSToolbarFlexibleSpaceItem", "hambyId"},
       true,
       false},
  };
  for (const auto& row : rows) {
    auto panel = make(row.keys);
    EXPECT_EQ(panel->toolbar().shown_items(), row.items) << row.name;
    EXPECT_EQ(panel->own_desk() != nullptr, row.own_desk) << row.name;
    EXPECT_EQ(panel->tiles() != nullptr, row.tiles) << row.name;
    EXPECT_EQ(panel->address_field() != nullptr, row.tiles) << row.name;
  }
  EXPECT_EQ(usage_.size(), 3u);
  EXPECT_EQ(usage_.front(), "connect_panel");
}

TEST_F(connection_panel_test, buttons_without_a_hook_are_disabled) {
  auto panel = make({{"tq.features.connect", "1"},
                     {"tq.features.address_book", "1"},
                     {"tq.features.user_account", "1"}});
  const auto enabled = [&](const char* id) {
    return panel->toolbar().findChild<QToolButton*>(id)->isEnabled();
  };
  EXPECT_TRUE(enabled("accountId"));
  for (const char* id : {"abookId", "onlineStateId", "newTabId", "hambyId"}) {
    EXPECT_FALSE(enabled(id)) << id;
  }
}

TEST_F(connection_panel_test, a_forced_login_hides_the_sections_and_asks_for_the_account_once) {
  forced_ = true;
  auto panel = make({{"tq.features.connect", "1"}, {"tq.features.accept", "1"}});
  panel->show();
  ASSERT_TRUE(ui::testing::run_events_until([&] { return accounts_ == 1; }));
  EXPECT_FALSE(panel->own_desk()->isVisible());
  EXPECT_FALSE(panel->tiles()->isVisible());
  forced_ = false;
  panel->hide();
  panel->show();
  EXPECT_TRUE(panel->own_desk()->isVisible());
  EXPECT_TRUE(panel->tiles()->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(accounts_, 1);
}

TEST_F(connection_panel_test, the_typed_address_and_return_start_a_desktop_session) {
  auto panel = make({{"tq.features.connect", "1"}});
  // As the main window holds them: its toolbar above the panel.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(&panel->toolbar());
  layout->addWidget(panel.get());
  window.resize(1200, 600);
  window.show();
  QApplication::setActiveWindow(&window);
  ui::address_field_t* field = panel->address_field();
  ASSERT_NE(field, nullptr);
  // The field takes the keyboard a moment after the panel shows.
  ASSERT_TRUE(ui::testing::run_events_until([&] { return field->hasFocus(); },
                                            ui::connection_panel_t::focus_delay_ms * 20));
  QTest::keyClicks(field, "987654321");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(connects_, (std::vector<connect_t>{{"987654321", 125}}));
  layout->removeWidget(panel.get());
  panel->setParent(nullptr);
}

TEST_F(connection_panel_test, the_field_takes_the_keyboard_but_leaves_a_window_opened_meanwhile) {
  enum class then_t { own_window, other_window, no_window };
  const struct {
    const char* name;
    then_t active;
    bool own_window_active_after;
  } rows[] = {
      {"its own window active", then_t::own_window, true},
      // The settings window opened from the tray while the main window came up.
      {"another window opened after it showed", then_t::other_window, false},
      {"no window active", then_t::no_window, true},
  };
  for (const auto& row : rows) {
    // The window owns the panel: an assertion leaving early deletes it once.
    QWidget window;
    ui::connection_panel_t* panel = make({{"tq.features.connect", "1"}}).release();
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&panel->toolbar());
    layout->addWidget(panel);
    window.resize(1200, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    QWidget other;
    other.resize(300, 200);
    if (row.active == then_t::other_window) {
      other.show();
      QApplication::setActiveWindow(&other);
    } else if (row.active == then_t::no_window) {
      QApplication::setActiveWindow(nullptr);
    }
    ui::address_field_t* field = panel->address_field();
    ASSERT_NE(field, nullptr) << row.name;
    ASSERT_TRUE(ui::testing::run_events_until([&] { return window.focusWidget() == field; },
                                              ui::connection_panel_t::focus_delay_ms * 20))
        << row.name;
    // Activation answers come through the event queue.
    ui::testing::run_events_until([] { return false; }, ui::connection_panel_t::focus_delay_ms);
    EXPECT_EQ(QApplication::activeWindow() == &window, row.own_window_active_after) << row.name;
    if (row.active == then_t::other_window) {
      EXPECT_EQ(QApplication::activeWindow(), &other) << row.name;
      // Back in its own window the keys go to the field.
      QApplication::setActiveWindow(&window);
      EXPECT_TRUE(ui::testing::run_events_until([&] { return field->hasFocus(); })) << row.name;
    }
  }
}

}  // namespace
