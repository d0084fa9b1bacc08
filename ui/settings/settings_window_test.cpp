// The settings window through its real widgets on a real store: the page
// list by switches and service kind, the lock and its unlock item.

#include "ui/settings/settings_window.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/settings/about_page.h"
#include "ui/settings/permissions_page.h"
#include "ui/settings/settings_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class fake_authorizer_t final : public i_unlock_authorizer_t {
 public:
  void request(std::function<void(bool)> answer) override {
    ++requests;
    pending = std::move(answer);
  }
  void answer(bool granted) {
    auto call = std::move(pending);
    pending = nullptr;
    if (call) call(granted);
  }
  int requests = 0;
  std::function<void(bool)> pending;
};

class settings_window_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.global_service = [this] { return global_; };
    c.pre_forced_login = [this] { return forced_login_; };
    c.authorizer = authorizer_;
    return c;
  }
  // The list's rows as "group:<id>" and "<id>".
  static std::vector<std::string> rows(const settings_window_t& window) {
    std::vector<std::string> out;
    for (int row = 0; row < window.list()->count(); ++row) {
      QListWidgetItem* item = window.list()->item(row);
      const std::string id = item->data(Qt::UserRole + 2).toString().toStdString();
      out.push_back(item->data(Qt::UserRole + 1).toBool() ? "group:" + id : id);
    }
    return out;
  }

  bool global_ = false;
  bool forced_login_ = false;
  std::shared_ptr<fake_authorizer_t> authorizer_ = std::make_shared<fake_authorizer_t>();
};

const std::vector<std::string> all_rows = {"group:tq.settings.group.account",
                                           "tq.settings.account",
                                           "tq.settings.identity",
                                           "group:tq.settings.group.application",
                                           "tq.settings.general",
                                           "tq.settings.connection",
                                           "tq.settings.vpn",
                                           "tq.settings.wol",
                                           "group:tq.settings.group.security",
                                           "tq.settings.sec",
                                           "tq.settings.perms",
                                           "tq.settings.privacy",
                                           "group:tq.settings.group.session",
                                           "tq.settings.video",
                                           "tq.settings.audio",
                                           "tq.settings.recording",
                                           "group:tq.settings.group.about",
                                           "tq.settings.about"};

TEST_F(settings_window_test, every_switch_on_lists_five_groups_and_thirteen_pages) {
  settings_window_t window(context());
  window.show();
  EXPECT_EQ(rows(window), all_rows);
  EXPECT_EQ(window.panels().size(), 13u);
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.general");
  EXPECT_EQ(window.windowTitle(), QString("tq.cfg.ui.title"));
  for (const auto& [id, page] : window.panels()) {
    ASSERT_TRUE(window.select_panel(id));
    EXPECT_EQ(window.unlock_item(), nullptr) << id;
  }
}

TEST_F(settings_window_test, switches_hide_pages_but_never_their_group_headers) {
  const struct {
    const char* key;
    std::vector<std::string> gone;
  } cases[] = {
      {"tq.features.accept", {"tq.settings.wol", "tq.settings.privacy"}},
      {"tq.ui.cfg_enable_security", {"tq.settings.sec", "tq.settings.perms"}},
      {"tq.features.user_account", {"tq.settings.account"}},
  };
  for (const auto& c : cases) {
    policy(c.key, "false");
    settings_window_t window(context());
    window.show();
    std::vector<std::string> expected;
    for (const std::string& row : all_rows) {
      if (std::find(c.gone.begin(), c.gone.end(), row) == c.gone.end()) expected.push_back(row);
    }
    EXPECT_EQ(rows(window), expected) << c.key;
    policy(c.key, "true");
  }
}

TEST_F(settings_window_test, pre_forced_login_lists_only_connection_and_about) {
  forced_login_ = true;
  settings_window_t window(context());
  window.show();
  EXPECT_EQ(rows(window), (std::vector<std::string>{
                              "group:tq.settings.group.application", "tq.settings.connection",
                              "group:tq.settings.group.about", "tq.settings.about"}));
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.connection");
}

TEST_F(settings_window_test, unknown_ids_and_group_headers_select_nothing) {
  settings_window_t window(context());
  window.show();
  EXPECT_FALSE(window.select_panel("tq.settings.nothing"));
  window.list()->item(0)->setSelected(true);
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.general");
  QListWidgetItem* about = window.list()->item(window.list()->count() - 1);
  window.list()->setCurrentItem(about);
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.about");
  EXPECT_NE(dynamic_cast<about_page_t*>(window.selected_panel()), nullptr);
}

TEST_F(settings_window_test, a_global_service_locks_protected_pages_until_an_unlock) {
  global_ = true;
  settings_window_t window(context());
  window.show();
  EXPECT_TRUE(window.is_locked());
  for (const char* id : {"tq.settings.general", "tq.settings.identity", "tq.settings.about",
                         "tq.settings.privacy", "tq.settings.audio"}) {
    ASSERT_TRUE(window.select_panel(id));
    EXPECT_EQ(window.unlock_item(), nullptr) << id;
  }
  for (const char* id : {"tq.settings.connection", "tq.settings.vpn", "tq.settings.wol",
                         "tq.settings.sec", "tq.settings.perms"}) {
    ASSERT_TRUE(window.select_panel(id));
    ASSERT_NE(window.unlock_item(), nullptr) << id;
    // After the flexible space, at the right end.
    EXPECT_EQ(window.toolbar()->actions().size(), 2);
    EXPECT_EQ(window.toolbar()->actions().last(), window.unlock_item());
  }
  auto* perms = dynamic_cast<permissions_page_t*>(window.selected_panel());
  ASSERT_NE(perms, nullptr);
  EXPECT_FALSE(perms->sync_clipboard()->isEnabled());
  EXPECT_FALSE(perms->open_manager()->isEnabled());

  window.unlock_item()->trigger();
  EXPECT_EQ(authorizer_->requests, 1);
  EXPECT_TRUE(window.authorization_pending());
  EXPECT_FALSE(window.unlock_item()->isEnabled());
  authorizer_->answer(false);
  EXPECT_TRUE(window.is_locked());
  ASSERT_NE(window.unlock_item(), nullptr);

  window.unlock_item()->trigger();
  authorizer_->answer(true);
  EXPECT_FALSE(window.is_locked());
  EXPECT_EQ(window.unlock_item(), nullptr);
  EXPECT_TRUE(perms->sync_clipboard()->isEnabled());
  EXPECT_TRUE(perms->open_manager()->isEnabled());
  ASSERT_TRUE(window.select_panel("tq.settings.connection"));
  EXPECT_EQ(window.unlock_item(), nullptr);

  // Shown again, the window locks again.
  window.hide();
  window.show();
  ASSERT_TRUE(window.select_panel("tq.settings.vpn"));
  EXPECT_NE(window.unlock_item(), nullptr);
  testing::keep_snapshot(window, "settings_window_locked");
}

TEST_F(settings_window_test, without_a_helper_the_locked_pages_stay_read_only_with_a_reason) {
  global_ = true;
  authorizer_.reset();
  settings_window_t window(context());
  window.show();
  ASSERT_TRUE(window.select_panel("tq.settings.perms"));
  ASSERT_NE(window.unlock_item(), nullptr);
  EXPECT_FALSE(window.unlock_item()->isEnabled());
  EXPECT_EQ(window.unlock_item()->toolTip(), QString("tq.cfg.sec.no_helper"));
  window.request_authorization();
  EXPECT_TRUE(window.is_locked());
}

TEST_F(settings_window_test, change_password_unlocks_first_then_opens_the_unattended_password) {
  global_ = true;
  settings_window_t window(context());
  window.show();
  window.show_change_password_dialog();
  EXPECT_EQ(authorizer_->requests, 1);
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.general");
  authorizer_->answer(true);
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.perms");
  auto* perms = dynamic_cast<permissions_page_t*>(window.selected_panel());
  ASSERT_NE(perms, nullptr);
  ASSERT_NE(perms->editor(), nullptr);
  perms->editor()->close();
}

TEST_F(settings_window_test, change_password_with_a_per_user_service_asks_nobody) {
  settings_window_t window(context());
  window.show();
  window.show_change_password_dialog();
  EXPECT_EQ(authorizer_->requests, 0);
  auto* perms = dynamic_cast<permissions_page_t*>(window.selected_panel());
  ASSERT_NE(perms, nullptr);
  ASSERT_NE(perms->editor(), nullptr);
  perms->editor()->close();
  window.show_telemetry_contest();
  EXPECT_EQ(window.selected_panel_id(), "tq.settings.general");
}

TEST_F(settings_window_test, snapshot_on_the_about_page) {
  settings_window_t window(context());
  window.show();
  ASSERT_TRUE(window.select_panel("tq.settings.about"));
  testing::keep_snapshot(window, "settings_window_about");
}

}  // namespace
}  // namespace ui
