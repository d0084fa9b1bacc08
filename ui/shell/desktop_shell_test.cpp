// The tray and the start-up permissions reminder as the frontend's shell
// shows them, in the shell binary's one Qt application.

#include "ui/shell/desktop_shell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "platform/executable.h"
#include "platform/input/input_origin.h"
#include "platform/root_test_util.h"
#include "ui/widgets/install/install_view.h"
#include "ui/widgets/program_icon.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/ui_defaults.h"

namespace {

struct fake_probe_t final : platform::i_permission_probe_t {
  bool granted(platform::permission_t permission) override {
    return permission != platform::permission_t::screen_recording || screen;
  }
  bool screen = false;
};

struct desktop_shell_test : ::testing::Test {
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) GTEST_SKIP() << "no X server for Qt";
    settings.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(
                           defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
    settings.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>((dir.path() + "/user.conf").c_str(), false));
  }
  // The settings windows' context: this test's settings and texts under a
  // per-user service.
  ui::settings_context_t settings_context() {
    ui::settings_context_t context;
    context.provider = &settings;
    context.texts = &texts;
    context.global_service = [] { return false; };
    return context;
  }
  static constexpr char defaults[] = "tq.features.accept=true\ntq.features.connect=true\n";
  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  ui::testing::table_texts_t texts{{{"tq.ctrl.new_window", "New window"}}};
  fake_probe_t probe;
};

TEST_F(desktop_shell_test, the_reminder_shows_by_its_rule_and_the_tray_always) {
  const struct {
    const char* name;
    bool installed, incoming, screen, silenced, restarted;
    bool shown, by_user;
  } cases[] = {
      {"installed, screen missing", true, true, false, false, false, true, false},
      {"silenced", true, true, false, true, false, false, false},
      {"screen granted", true, true, true, false, false, false, false},
      {"not the installed copy", false, true, false, false, false, false, false},
      {"no incoming sessions", true, false, false, false, false, false, false},
      {"after a restart from the window", false, false, true, true, true, true, true},
  };
  for (const auto& c : cases) {
    probe.screen = c.screen;
    ui::write_ui_default(&settings, ui::do_not_remind_key, c.silenced);
    if (c.restarted) ui::write_ui_default(&settings, ui::restarted_key, true);
    ui::permission_reminder_inputs_t inputs;
    inputs.installed = c.installed;
    inputs.incoming_allowed = c.incoming;
    ui::desktop_shell_t shell(texts, &settings, probe, inputs);
    EXPECT_EQ(shell.tray().menu().actions().value(0)->text(), "New window") << c.name;
    ASSERT_EQ(shell.reminder() != nullptr, c.shown) << c.name;
    if (c.shown) {
      EXPECT_TRUE(shell.reminder()->isVisible()) << c.name;
      EXPECT_EQ(shell.reminder()->triggered_by_user(), c.by_user) << c.name;
      EXPECT_EQ(shell.reminder()->do_not_remind()->isHidden(), c.by_user) << c.name;
    }
    // The restart's mark brings the reminder back once.
    EXPECT_FALSE(ui::read_ui_default(&settings, ui::restarted_key)) << c.name;
  }
}

// Asked for by the user (the Help menu, an accept window): the window is
// made when the start-up rule showed none, and the reminder's own window
// is brought forward as the user's.
TEST_F(desktop_shell_test, the_permissions_window_opens_at_the_users_asking) {
  for (const bool screen : {true, false}) {
    probe.screen = screen;
    ui::permission_reminder_inputs_t inputs;
    inputs.installed = true;
    inputs.incoming_allowed = true;
    ui::desktop_shell_t shell(texts, &settings, probe, inputs);
    ui::permissions_window_t* at_start = shell.reminder();
    EXPECT_EQ(at_start == nullptr, screen);
    if (at_start != nullptr) at_start->hide();
    ui::permissions_window_t& window = shell.open_system_permissions();
    if (at_start != nullptr) {
      EXPECT_EQ(&window, at_start);
    }
    EXPECT_EQ(shell.reminder(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.triggered_by_user());
    EXPECT_TRUE(window.do_not_remind()->isHidden());
    EXPECT_EQ(&shell.open_system_permissions(), &window);
  }
}

// The tray shows the program's icon, not a plain square: the blue rounded
// square with its white screen, transparent in the corners.
TEST_F(desktop_shell_test, the_tray_shows_the_programs_icon) {
  ui::permission_reminder_inputs_t inputs;
  ui::desktop_shell_t shell(texts, &settings, probe, inputs);
  const QImage shown = shell.tray().shown_icon();
  const QImage icon = ui::program_icon(shown.width());
  ASSERT_EQ(shown.size(), icon.size());
  EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0);
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2),
            icon.pixelColor(icon.width() / 2, icon.height() / 2));
  // The screen is white over the blue.
  EXPECT_EQ(shown.pixelColor(shown.width() * 28 / 128, shown.height() * 34 / 128),
            QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(shown.width() * 14 / 128, shown.height() / 2),
            QColor(0x13, 0x44, 0x9c));
}

TEST_F(desktop_shell_test, the_tray_opens_a_new_connection_and_handed_links_are_asked_about) {
  std::vector<std::string> connected;
  std::vector<bool> quits;
  std::vector<QUrl> opened;
  ui::desktop_shell_hooks_t hooks;
  std::vector<std::string> played;
  hooks.handoff_path = dir.path() + "/open";
  ui::permission_reminder_inputs_t inputs;
  inputs.installed = true;
  inputs.incoming_allowed = true;
  probe.screen = false;
  ui::desktop_shell_t shell(texts, &settings, probe, inputs, hooks);
  QObject::connect(&shell, &ui::desktop_shell_t::session_asked,
                   [&](const QString& address, int type) {
                     connected.push_back(address.toStdString() + "/" + std::to_string(type));
                   });
  QObject::connect(&shell, &ui::desktop_shell_t::quit_asked,
                   [&](bool relaunch, bool) { quits.push_back(relaunch); });
  QObject::connect(&shell, &ui::desktop_shell_t::url_asked,
                   [&](const QUrl& url) { opened.push_back(url); });
  QObject::connect(&shell, &ui::desktop_shell_t::play_asked,
                   [&](const QString& path) { played.push_back(path.toStdString()); });
  ASSERT_TRUE(shell.takes_handed_requests());

  // The tray's first item opens the window where an address is typed.
  shell.tray().menu().actions().value(0)->trigger();
  ASSERT_NE(shell.new_connection(), nullptr);
  EXPECT_TRUE(shell.new_connection()->isVisible());
  shell.new_connection()->address()->setText("123456789");
  shell.new_connection()->connect_button()->click();
  EXPECT_EQ(connected, std::vector<std::string>{"123456789/125"});

  // A second start's link reaches the shell through its socket and is asked about.
  auto handed = std::async(std::launch::async, [&] {
    return app::hand_over_open_text("korvane://555666777", std::chrono::milliseconds(10000),
                                    hooks.handoff_path);
  });
  EXPECT_TRUE(ui::testing::run_events_until([&] { return shell.prompt().question() != nullptr; }));
  EXPECT_TRUE(handed.get());
  ASSERT_NE(shell.prompt().question(), nullptr);
  shell.prompt().question()->defaultButton()->click();
  EXPECT_EQ(connected.back(), "555666777/125");

  // A second start's recording ("--play") plays here, asked about by no
  // prompt; so does one the application menu's session player picks.
  auto playing = std::async(std::launch::async, [&] {
    return app::hand_over_open_text("/home/a/meeting.korvane", std::chrono::milliseconds(10000),
                                    hooks.handoff_path);
  });
  EXPECT_TRUE(ui::testing::run_events_until([&] { return !played.empty(); }));
  EXPECT_TRUE(playing.get());
  EXPECT_EQ(played, std::vector<std::string>{"/home/a/meeting.korvane"});
  shell.reload_app_menu();
  // (The item follows the build's playback switch; the dialog is the same.)
  ASSERT_NE(shell.app_menu().findChild<QAction*>("tq.menu.session_player"), nullptr);
  shell.open_session_player();
  ASSERT_NE(shell.session_player(), nullptr);
  EXPECT_TRUE(shell.session_player()->isVisible());
  shell.session_player()->fileSelected("/home/a/other.korvane");
  EXPECT_EQ(played.back(), "/home/a/other.korvane");
  shell.session_player()->close();

  // The application menu follows the new-connection item; its quit ends
  // the frontend without a relaunch.
  ASSERT_EQ(shell.tray().menu().actions().value(1)->menu(), &shell.app_menu());
  // Hide leaves the windows open, only out of the way.
  QAction* hide = shell.app_menu().findChild<QAction*>("tq.menu.osx_hide");
  ASSERT_NE(hide, nullptr);
  hide->trigger();
  ASSERT_NE(shell.reminder(), nullptr);
  EXPECT_TRUE(shell.reminder()->isVisible());
  EXPECT_TRUE(shell.reminder()->isMinimized());
  QAction* quit = shell.app_menu().findChild<QAction*>("tq.menu.osx_quit");
  ASSERT_NE(quit, nullptr);
  quit->trigger();
  EXPECT_EQ(quits, std::vector<bool>{false});
  quits.clear();

  // The reminder's restart ends the frontend to start it again.
  ASSERT_NE(shell.reminder(), nullptr);
  shell.reminder()->restart_button(platform::permission_t::screen_recording)->click();
  EXPECT_EQ(quits, std::vector<bool>{true});
  EXPECT_TRUE(ui::read_ui_default(&settings, ui::restarted_key));
  // After the desktop's power-off notice the same restart relaunches nothing.
  shell.power_notice(platform::power_notice_t::sleep);
  EXPECT_FALSE(shell.in_logout());
  shell.power_notice(platform::power_notice_t::shutdown);
  EXPECT_TRUE(shell.in_logout());
  shell.reminder()->restart_button(platform::permission_t::screen_recording)->click();
  EXPECT_EQ(quits, (std::vector<bool>{true, false}));
  // The reset forgets the window's marks and restarts the same way.
  ui::write_ui_default(&settings, ui::accessibility_asked_key, true);
  shell.reminder()->reset_button()->click();
  EXPECT_EQ(quits, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(ui::has_ui_default(&settings, ui::accessibility_asked_key));
}

// Where the shell's input came from, as the test says.
struct fake_origin_t final : platform::i_input_origin_t {
  std::optional<bool> injected_at(std::uint32_t, std::chrono::milliseconds) override {
    return injected;
  }
  std::optional<bool> injected;
};

// A key the program handled, stamped as the server would.
void some_input(QObject& to) {
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  key.setTimestamp(4711);
  QCoreApplication::sendEvent(&to, &key);
}

QAbstractButton* button_titled(QMessageBox& box, const QString& title) {
  for (QAbstractButton* button : box.buttons())
    if (button->text() == title) return button;
  return nullptr;
}

TEST_F(desktop_shell_test, a_remote_users_quit_asks_first_and_a_local_one_does_not) {
  const struct {
    const char* name;
    std::optional<bool> injected;
    bool support_queue, logout, asks;
  } cases[] = {
      {"remote", true, false, false, true},
      {"local", false, false, false, false},
      {"origin unknown", std::nullopt, false, false, false},
      {"remote in the support-queue mode", true, true, false, false},
      {"remote in a logout", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_origin_t origin;
    origin.injected = c.injected;
    std::vector<bool> quits;
    std::vector<bool> logouts;
    ui::desktop_shell_hooks_t hooks;
    hooks.input_origin = &origin;
    hooks.support_queue_mode = c.support_queue;
    ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
    QObject::connect(&shell, &ui::desktop_shell_t::quit_asked, [&](bool relaunch, bool logout) {
      quits.push_back(relaunch);
      logouts.push_back(logout);
    });
    if (c.logout) shell.power_notice(platform::power_notice_t::shutdown);
    QAction* quit = shell.app_menu().findChild<QAction*>("tq.menu.osx_quit");
    ASSERT_NE(quit, nullptr);
    some_input(shell.app_menu());
    quit->trigger();
    if (!c.asks) {
      EXPECT_EQ(shell.quit_question(), nullptr);
      EXPECT_EQ(quits, std::vector<bool>{false});
      // The frontend hears the quit belongs to a logout: the system-wide
      // service then stays.
      EXPECT_EQ(logouts, std::vector<bool>{c.logout});
      continue;
    }
    ASSERT_NE(shell.quit_question(), nullptr);
    EXPECT_TRUE(shell.quit_question()->isVisible());
    EXPECT_TRUE(quits.empty());
    // Return, which the remote keyboard can press as well, is the cancel.
    QAbstractButton* cancel = button_titled(*shell.quit_question(), "tq.dlg.cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(shell.quit_question()->defaultButton(), cancel);
    EXPECT_EQ(shell.quit_question()->escapeButton(), cancel);
    cancel->click();
    EXPECT_EQ(shell.quit_question(), nullptr);
    EXPECT_TRUE(quits.empty());
    // Asked again, the local user confirms.
    some_input(shell.app_menu());
    quit->trigger();
    ASSERT_NE(shell.quit_question(), nullptr);
    QAbstractButton* confirm = button_titled(*shell.quit_question(), "tq.menu.osx_quit");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_EQ(quits, std::vector<bool>{false});
  }
}

// The texts with the download page's link.
struct linked_texts_t final : ui::testing::table_texts_t {
  base::url_t link(const char* key) override {
    if (std::string(key) != "tq.connect.install.href") return {};
    return base::url_t("https://download.example/korvane");
  }
};

TEST_F(desktop_shell_test, the_menus_settings_and_about_items_open_their_windows_once) {
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.ui.cfg_enabled", "true"));
  ui::desktop_shell_hooks_t hooks;
  int contexts = 0;
  hooks.settings_context = [&] {
    ++contexts;
    return settings_context();
  };
  ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
  shell.reload_app_menu();
  auto item = [&](const char* key) {
    return shell.app_menu().findChild<QAction*>(QString::fromLatin1(key));
  };
  ASSERT_NE(item("tq.menu.settings_mac"), nullptr);
  item("tq.menu.settings_mac")->trigger();
  ASSERT_NE(shell.settings_window(), nullptr);
  EXPECT_TRUE(shell.settings_window()->isVisible());
  EXPECT_EQ(shell.settings_window()->panels().count("tq.settings.about"), 1u);
  shell.settings_window()->close();
  item("tq.menu.settings_mac")->trigger();
  EXPECT_TRUE(shell.settings_window()->isVisible());
  item("tq.menu.about")->trigger();
  ASSERT_NE(shell.about_window(), nullptr);
  EXPECT_TRUE(shell.about_window()->isVisible());
  EXPECT_EQ(contexts, 2);
}

TEST_F(desktop_shell_test, the_settings_open_in_one_window_and_never_while_locked) {
  ui::desktop_shell_hooks_t hooks;
  hooks.settings_context = [&] { return settings_context(); };
  ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.ui.cfg_enabled", "false"));
  shell.open_settings();
  EXPECT_EQ(shell.settings_window(), nullptr);
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.ui.cfg_enabled", "true"));
  shell.open_settings(ui::settings_opening_t::telemetry);
  ui::settings_window_t* window = shell.settings_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  window->close();
  shell.open_settings();
  EXPECT_EQ(shell.settings_window(), window);
  EXPECT_TRUE(window->isVisible());
  // Locked again later: the open window stays, no new opening.
  window->close();
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.ui.cfg_enabled", "false"));
  shell.open_settings();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(desktop_shell_test, the_account_window_opens_only_where_accounts_are_allowed) {
  for (const bool allowed : {false, true}) {
    ASSERT_TRUE(settings.set(config::config_location_user, "tq.features.user_account",
                             allowed ? "true" : "false"));
    ui::desktop_shell_t shell(texts, &settings, probe, {});
    shell.open_account();
    ASSERT_EQ(shell.account_notice() != nullptr, allowed);
    if (allowed) {
      EXPECT_TRUE(shell.account_notice()->isVisible());
    }
  }
  // With the settings windows' context the sheet itself opens, once.
  ui::desktop_shell_hooks_t hooks;
  hooks.settings_context = [&] { return settings_context(); };
  ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
  shell.open_account();
  ui::account_window_t* window = shell.account_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->page()->close_button()->isVisible());
  EXPECT_EQ(shell.account_notice(), nullptr);
  window->page()->close_button()->click();
  EXPECT_FALSE(window->isVisible());
  shell.open_account(true);
  EXPECT_EQ(shell.account_window(), window);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(desktop_shell_test, a_settings_window_made_anew_shows_again_if_it_showed) {
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.ui.cfg_enabled", "true"));
  ui::desktop_shell_hooks_t hooks;
  hooks.settings_context = [&] { return settings_context(); };
  ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
  shell.reset_settings_window();
  EXPECT_EQ(shell.settings_window(), nullptr);
  shell.open_settings();
  ASSERT_NE(shell.settings_window(), nullptr);
  shell.reset_settings_window();
  ASSERT_NE(shell.settings_window(), nullptr);
  EXPECT_TRUE(shell.settings_window()->isVisible());
  shell.settings_window()->close();
  shell.reset_settings_window();
  EXPECT_EQ(shell.settings_window(), nullptr);
}

TEST_F(desktop_shell_test, without_outgoing_sessions_the_new_window_item_only_brings_windows_back) {
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.features.connect", "false"));
  std::vector<bool> reopened;
  ui::desktop_shell_t shell(texts, &settings, probe, {});
  QObject::connect(&shell, &ui::desktop_shell_t::reopen_asked,
                   [&](bool unread) { reopened.push_back(unread); });
  shell.tray().menu().actions().value(0)->trigger();
  EXPECT_EQ(shell.new_connection(), nullptr);
  EXPECT_EQ(reopened, std::vector<bool>{false});
  // The icon's own click says whether a chat is unread.
  shell.tray().set_badge(true);
  emit shell.tray().icon().activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(reopened, (std::vector<bool>{false, true}));
}

TEST_F(desktop_shell_test, a_clicked_chat_notification_opens_that_chat_a_moment_later) {
  std::vector<QString> chats;
  ui::desktop_shell_t shell(texts, &settings, probe, {});
  QObject::connect(&shell, &ui::desktop_shell_t::chat_asked,
                   [&](const QString& address) { chats.push_back(address); });
  shell.notifications().show_chat_message("123456789", "Ann", "hello");
  emit shell.tray().icon().messageClicked();
  EXPECT_TRUE(chats.empty());  // after the click's own activation
  EXPECT_TRUE(shell.notifications().delivered().empty());
  ASSERT_TRUE(ui::testing::run_events_until([&] { return !chats.empty(); }));
  EXPECT_EQ(chats, std::vector<QString>{"123456789"});
  // A chat whose window is gone opens nothing and goes all the same.
  shell.notifications().show_chat_message("555", "", "x");
  emit shell.tray().icon().messageClicked();
  EXPECT_TRUE(shell.notifications().delivered().empty());
  ASSERT_TRUE(ui::testing::run_events_until([&] { return chats.size() == 2; }));
  EXPECT_EQ(chats.back(), "555");
}

// The menu asks the frontend's state each time it opens: the service kind
// and a missing forced login hide their items.
TEST_F(desktop_shell_test, the_menu_follows_the_service_kind_and_a_pending_login) {
  for (const char* key : {"tq.ui.cfg_enabled", "tq.features.install"})
    ASSERT_TRUE(settings.set(config::config_location_user, key, "true"));
  bool global = false;
  bool login_pending = false;
  ui::desktop_shell_hooks_t hooks;
  hooks.installed = true;
  hooks.global_service = [&] { return global; };
  hooks.forced_login_pending = [&] { return login_pending; };
  ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
  auto shows = [&](const char* key) {
    shell.reload_app_menu();
    const QAction* item = shell.app_menu().findChild<QAction*>(QString::fromLatin1(key));
    return item != nullptr && item->isVisible();
  };
  EXPECT_TRUE(shows("tq.menu.osx_install_gsvc"));
  EXPECT_TRUE(shows("tq.menu.about"));
  global = true;
  EXPECT_FALSE(shows("tq.menu.osx_install_gsvc"));
  login_pending = true;
  EXPECT_FALSE(shows("tq.menu.about"));
  EXPECT_TRUE(shows("tq.menu.settings_mac"));
}

// The support queue's items have somebody to open their windows only while
// the shell's owner listens.
TEST_F(desktop_shell_test, the_support_queue_items_show_while_someone_listens) {
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.features.session_queue", "true"));
  ui::desktop_shell_t shell(texts, &settings, probe, {});
  auto item = [&](const char* key) {
    shell.reload_app_menu();
    return shell.app_menu().findChild<QAction*>(QString::fromLatin1(key));
  };
  for (const char* key : {"tq.menu.session_queue", "tq.menu.request_support"}) {
    ASSERT_NE(item(key), nullptr);
    EXPECT_FALSE(item(key)->isVisible()) << key;
  }
  std::vector<std::string> asked;
  QObject::connect(&shell, &ui::desktop_shell_t::support_queue_asked,
                   [&] { asked.push_back("queue"); });
  QObject::connect(&shell, &ui::desktop_shell_t::support_asked,
                   [&] { asked.push_back("support"); });
  ASSERT_TRUE(item("tq.menu.session_queue")->isVisible());
  item("tq.menu.session_queue")->trigger();
  ASSERT_TRUE(item("tq.menu.request_support")->isVisible());
  item("tq.menu.request_support")->trigger();
  EXPECT_EQ(asked, (std::vector<std::string>{"queue", "support"}));
}

TEST_F(desktop_shell_test, notifications_are_the_trays_messages_and_answer_their_clicks) {
  std::vector<QUrl> opened;
  linked_texts_t linked;
  ui::desktop_shell_t shell(linked, &settings, probe, {});
  QObject::connect(&shell, &ui::desktop_shell_t::url_asked,
                   [&](const QUrl& url) { opened.push_back(url); });
  EXPECT_FALSE(shell.takes_handed_requests());  // no path: nobody hands over
  shell.notifications().show_new_version("9.1.0");
  ASSERT_EQ(shell.notifications().delivered().size(), 1u);
  EXPECT_EQ(shell.notifications().delivered()[0], "tq.update");
  // The click on the tray's message is the notification's.
  emit shell.tray().icon().messageClicked();
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://download.example/korvane")});
  shell.notifications().show_chat_message("123456789", "Ann", "hello");
  EXPECT_EQ(shell.notifications().delivered().size(), 2u);
  shell.notifications().remove_chat_notification("123456789");
  EXPECT_EQ(shell.notifications().delivered().size(), 1u);
}

TEST_F(desktop_shell_test, the_install_views_consent_is_carried_to_the_next_start_once) {
  std::vector<bool> carried;
  for (const bool choice : {false, true}) {
    ui::write_ui_default(&settings, ui::consent_on_update_key, choice);
    ui::desktop_shell_t shell(texts, &settings, probe, {});
    QObject::connect(&shell, &ui::desktop_shell_t::consent_carried,
                     [&](bool consent) { carried.push_back(consent); });
    shell.carry_consent();
    EXPECT_FALSE(ui::has_ui_default(&settings, ui::consent_on_update_key));
  }
  ui::desktop_shell_t shell(texts, &settings, probe, {});
  QObject::connect(&shell, &ui::desktop_shell_t::consent_carried,
                   [&](bool consent) { carried.push_back(consent); });
  shell.carry_consent();
  EXPECT_EQ(carried, (std::vector<bool>{false, true}));
}

TEST_F(desktop_shell_test, the_inputs_follow_the_running_copy_and_the_builds_switch) {
  EXPECT_FALSE(ui::startup_reminder_inputs(&settings).installed);
  EXPECT_TRUE(ui::startup_reminder_inputs(&settings).incoming_allowed);
  settings.set_bool(config::config_location_user, "tq.features.accept", false);
  EXPECT_FALSE(ui::startup_reminder_inputs(&settings).incoming_allowed);
}

}  // namespace

namespace {

using installed_copy_test = platform::test::test_root_t;

TEST_F(installed_copy_test, is_the_executable_the_package_laid_out) {
  EXPECT_FALSE(ui::runs_installed_copy());
  std::filesystem::create_directories(root_ / "usr/lib/korvane");
  std::filesystem::create_symlink(platform::executable_path(), root_ / "usr/lib/korvane/korvane");
  EXPECT_TRUE(ui::runs_installed_copy());
}

}  // namespace
