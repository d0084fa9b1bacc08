// The Wake-on-LAN page through its real widgets on a real store, its group
// list going to a scripted service over a real IPC link.

#include "ui/settings/wol_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

#include "app/client/service_link_test_util.h"
#include "app/client/wol_group_sync.h"
#include "ui/settings/page_test_util.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

// The settings store as a member, beside the IPC fixture's root.
struct store_t : testing::settings_store_test {
  using settings_store_test::policy;
  using settings_store_test::store_;
  using settings_store_test::store_context;
  using settings_store_test::system;
  void start() { SetUp(); }
  void stop() { TearDown(); }
  std::string system_at(const char* key) { return at(config::config_location_system, key); }
  std::string user_at(const char* key) { return at(config::config_location_user, key); }
  void TestBody() override {}
};

class wol_page_test : public app::test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    store_.start();
  }
  void TearDown() override {
    link_.reset();
    sync_.reset();
    store_.stop();
    ipc_test_t::TearDown();
  }
  // The group sync of the page, linked to the scripted service.
  void connect_service() {
    sync_ = std::make_unique<app::wol_group_sync_t>(&store_.store_);
    end_ = std::make_unique<app::test::service_end_t>();
    link_ = std::make_unique<app::test::scripted_service_link_t>(
        prefix_,
        [this](app::ipc_endpoint_t& service) { end_->record<app::wol_request_packet_t>(service); },
        [this](app::ipc_endpoint_t& client) { sync_->attach(&client); });
  }
  settings_context_t context() {
    settings_context_t c = store_.store_context();
    c.global_service = [this] { return global_; };
    c.wol_group_sync = sync_.get();
    return c;
  }
  std::unique_ptr<wol_page_t> page() {
    auto p = std::make_unique<wol_page_t>(context(), testing::page_row("tq.settings.wol"));
    p->show_error = [this](int kind) { errors_.push_back(kind); };
    p->load();
    p->resize(520, 480);
    return p;
  }
  // The lists the service got.
  std::vector<std::vector<uint32_t>> sent(int count) {
    std::vector<std::vector<uint32_t>> lists;
    for (int n = 1; n <= count; ++n) {
      if (!end_->wait_for(n)) break;
      auto* last = end_->at<app::wol_request_packet_t>(static_cast<size_t>(n - 1));
      if (last == nullptr) break;
      lists.push_back(last->clients);
    }
    return lists;
  }
  void group(const char* text) { store_.system("tq.wol.group_sync", text); }
  static QStringList rows(const wol_page_t& p) {
    QStringList out;
    for (int i = 0; i < p.table()->count(); ++i) out << p.table()->item(i)->text();
    return out;
  }

  store_t store_;
  bool global_ = true;
  std::unique_ptr<app::wol_group_sync_t> sync_;
  std::unique_ptr<app::test::service_end_t> end_;
  std::unique_ptr<app::test::scripted_service_link_t> link_;
  std::vector<int> errors_;
};

TEST_F(wol_page_test, entered_ids_are_checked_and_sent_to_the_service) {
  group("123456;234567");
  connect_service();
  store_.system("tq.wol.mode", "2");
  auto p = page();
  EXPECT_EQ(rows(*p), (QStringList{"123456", "234567"}));
  EXPECT_TRUE(p->table()->isEnabled());
  EXPECT_TRUE(p->add_button()->isEnabled());
  EXPECT_TRUE(p->remove_button()->isEnabled());
  const struct {
    const char* typed;
    int error;  // -1: sent
  } cases[] = {{"12345", wol_page_t::invalid_id},
               {"4294967296", wol_page_t::invalid_id},
               {"12ab5678", wol_page_t::invalid_id},
               {"123456", wol_page_t::duplicate_id},
               {" 345 678 ", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    p->insert_desk();
    EXPECT_TRUE(p->edit_mode());
    EXPECT_EQ(p->table()->count(), 3);
    p->table()->item(2)->setText(QString::fromUtf8(c.typed));
    QApplication::processEvents();
    EXPECT_FALSE(p->edit_mode());
    if (c.error >= 0) {
      ASSERT_FALSE(errors_.empty());
      EXPECT_EQ(errors_.back(), c.error);
      EXPECT_EQ(p->table()->count(), 2);
    }
  }
  const auto lists = sent(1);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], (std::vector<uint32_t>{123456, 234567, 345678}));
  EXPECT_EQ(errors_.size(), 4u);
  // The service's write of the setting shows the cleaned list.
  group("123456;234567;345678");
  QApplication::processEvents();
  EXPECT_EQ(rows(*p), (QStringList{"123456", "234567", "345678"}));

  // Removing the selected row sends the shorter list.
  p->table()->setCurrentRow(0);
  p->remove_desk();
  const auto after = sent(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], (std::vector<uint32_t>{234567, 345678}));
  EXPECT_EQ(store_.system_at("tq.wol.group_sync"), "123456;234567;345678");
}

TEST_F(wol_page_test, escape_and_blank_entries_and_the_limit_of_25) {
  std::string full;
  for (int i = 0; i < 25; ++i) full += (full.empty() ? "" : ";") + std::to_string(100000 + i);
  group(full.c_str());
  connect_service();
  store_.system("tq.wol.mode", "2");
  auto p = page();
  EXPECT_FALSE(p->add_button()->isEnabled());
  p->insert_desk();
  p->table()->item(25)->setText(QStringLiteral("   "));
  EXPECT_TRUE(p->edit_mode());
  p->cancel_entry();
  EXPECT_FALSE(p->edit_mode());
  EXPECT_EQ(p->table()->count(), 25);
  group("");
  QApplication::processEvents();
  EXPECT_TRUE(p->add_button()->isEnabled());
  EXPECT_FALSE(p->remove_button()->isEnabled());
  p->show();
  testing::keep_snapshot(*p, "settings_wol");
}

TEST_F(wol_page_test, escape_in_the_new_row_drops_it) {
  group("123456");
  connect_service();
  store_.system("tq.wol.mode", "2");
  auto p = page();
  p->show();
  p->activateWindow();
  p->insert_desk();
  ASSERT_TRUE(p->edit_mode());
  QWidget* editor = p->table()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !p->edit_mode(); }, 2000));
  EXPECT_EQ(rows(*p), QStringList{"123456"});
  // Another entry can begin at once.
  p->insert_desk();
  EXPECT_TRUE(p->edit_mode());
  EXPECT_EQ(p->table()->count(), 2);
}

TEST_F(wol_page_test, the_help_button_opens_the_help_page_with_tracking) {
  testing::linked_texts_t linked{{"tq.cfg.wol.help_link.href", "https://help.k.example/en/wol"}};
  std::vector<std::string> opened;
  settings_context_t c = context();
  c.texts = &linked;
  c.open_url = [&opened](const std::string& url) { opened.push_back(url); };
  auto p = std::make_unique<wol_page_t>(c, testing::page_row("tq.settings.wol"));
  p->load();
  ASSERT_NE(p->help_button(), nullptr);
  EXPECT_TRUE(p->help_button()->isEnabled());
  p->help_button()->click();
  ASSERT_EQ(opened.size(), 1u);
  const QUrl url(QString::fromStdString(opened[0]));
  EXPECT_EQ(url.path(), QStringLiteral("/en/wol"));
  EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("utm_medium")), QStringLiteral("app"));
  // Locked, it follows the other controls.
  global_ = true;
  settings_window_t window(c);
  p->set_presenter(&window);
  p->update_locked_state();
  EXPECT_FALSE(p->help_button()->isEnabled());
  p->set_presenter(nullptr);
}

TEST_F(wol_page_test, without_the_service_adding_and_removing_say_not_connected) {
  group("123456");
  store_.system("tq.wol.mode", "2");
  sync_ = std::make_unique<app::wol_group_sync_t>(&store_.store_);
  auto p = page();
  p->insert_desk();
  p->table()->item(1)->setText(QStringLiteral("654321"));
  QApplication::processEvents();
  p->table()->setCurrentRow(0);
  p->remove_desk();
  EXPECT_EQ(errors_, (std::vector<int>{wol_page_t::not_connected, wol_page_t::not_connected}));
  EXPECT_EQ(rows(*p), QStringList{"123456"});
}

TEST_F(wol_page_test, modes_lock_service_and_policy_decide_what_is_editable) {
  connect_service();
  auto p = page();
  uint32_t mode = 9;
  ASSERT_TRUE(p->mode().checked_value(mode));
  EXPECT_EQ(mode, 1u);
  EXPECT_FALSE(p->table()->isEnabled());
  EXPECT_TRUE(p->dark_wake()->isEnabled());
  p->mode().button(2)->click();
  EXPECT_EQ(store_.system_at("tq.wol.mode"), "2");
  EXPECT_TRUE(p->table()->isEnabled());
  p->mode().button(0)->click();
  EXPECT_EQ(store_.system_at("tq.wol.mode"), "0");
  EXPECT_FALSE(p->table()->isEnabled());
  EXPECT_FALSE(p->dark_wake()->isEnabled());
  p->mode().button(1)->click();
  p->dark_wake()->click();
  EXPECT_EQ(store_.user_at("tq.ui.disable_darkwake"), "true");

  settings_window_t window(context());
  auto locked = page();
  locked->set_presenter(&window);
  locked->update_locked_state();
  for (uint32_t m : {0u, 1u, 2u}) EXPECT_FALSE(locked->mode().button(m)->isEnabled());
  EXPECT_FALSE(locked->dark_wake()->isEnabled());
  locked->show();
  testing::keep_snapshot(*locked, "settings_wol_locked");
  locked->set_presenter(nullptr);

  global_ = false;
  auto per_user = page();
  EXPECT_EQ(per_user->wifi_support()->text(), QStringLiteral("n/a"));
  EXPECT_FALSE(per_user->dark_wake()->isEnabled());
  EXPECT_FALSE(per_user->dark_wake()->toolTip().isEmpty());
}

}  // namespace
}  // namespace ui
