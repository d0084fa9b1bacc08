// The Connection page through its real widgets on a real store: the listen
// port, the proxy fields and login, reconnect requests, forced values and
// the window's lock.

#include "ui/settings/connection_page.h"

#include "ui/settings/page_test_util.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class connection_page_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.global_service = [this] { return global_; };
    c.reconnect_relay = [this] { ++reconnects_; };
    c.send_proxy_password = [this](const std::string& password) {
      sent_.push_back(password);
      return true;
    };
    return c;
  }
  std::unique_ptr<connection_page_t> page() {
    return testing::make_page<connection_page_t>("tq.settings.connection", context());
  }
  std::string system_at(const char* key) { return at(config::config_location_system, key); }
  static void enter(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
  }
  // No settings file holds the text.
  void expect_in_no_file(const std::string& text) {
    for (const auto& [location, name] : files()) {
      EXPECT_EQ(file(name.c_str()).find(text), std::string::npos) << name;
    }
  }

  bool global_ = false;
  int reconnects_ = 0;
  std::vector<std::string> sent_;
};

TEST_F(connection_page_test, the_listen_port_shows_7070_for_zero_and_takes_only_real_ports) {
  auto p = page();
  EXPECT_EQ(p->local_port()->text(), QStringLiteral("7070"));
  const struct {
    const char* typed;
    const char* stored;  // null: nothing new written
  } cases[] = {{"7070", "7070"}, {"7070", nullptr}, {"65535", "65535"}, {"65536", nullptr},
               {"+5", nullptr},  {"5.0", nullptr},  {"-1", nullptr},    {"abc", nullptr},
               {"", nullptr},    {"1024", "1024"}};
  std::string stored = "(missing)";
  int reconnects = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    enter(p->local_port(), QString::fromUtf8(c.typed));
    if (c.stored) {
      stored = c.stored;
      ++reconnects;
    }
    EXPECT_EQ(system_at("tq.tqnet.listen_port"), stored);
    EXPECT_EQ(reconnects_, reconnects);
  }
  EXPECT_EQ(at(config::config_location_user, "tq.tqnet.listen_port"), "(missing)");
}

TEST_F(connection_page_test, proxy_address_and_port_are_written_together) {
  system("tq.tqnet.proxy.mode", "2");
  system("tq.tqnet.proxy.addr", "old.example");
  auto p = page();
  // A stored address without a port is not shown.
  EXPECT_TRUE(p->proxy_address()->text().isEmpty());
  EXPECT_TRUE(p->proxy_port()->text().isEmpty());
  EXPECT_TRUE(p->proxy_address()->isEnabled());
  enter(p->proxy_port(), QStringLiteral("1080"));
  EXPECT_EQ(system_at("tq.tqnet.proxy.port"), "(missing)");
  EXPECT_EQ(reconnects_, 0);
  enter(p->proxy_address(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(system_at("tq.tqnet.proxy.port"), "1080");
  EXPECT_EQ(system_at("tq.tqnet.proxy.addr"), "127.0.0.1");
  EXPECT_EQ(reconnects_, 1);
  // The same again, a bad port and a too big one write nothing.
  enter(p->proxy_address(), QStringLiteral("127.0.0.1"));
  enter(p->proxy_port(), QStringLiteral("x1"));
  enter(p->proxy_port(), QStringLiteral("70000"));
  EXPECT_EQ(system_at("tq.tqnet.proxy.port"), "1080");
  EXPECT_EQ(reconnects_, 1);
  auto again = page();
  EXPECT_EQ(again->proxy_address()->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(again->proxy_port()->text(), QStringLiteral("1080"));
}

TEST_F(connection_page_test, the_password_goes_to_the_service_and_never_into_a_file) {
  system("tq.tqnet.proxy.mode", "2");
  auto p = page();
  EXPECT_FALSE(p->user()->isEnabled());
  p->use_auth()->click();
  EXPECT_EQ(system_at("tq.tqnet.proxy.auth"), "true");
  EXPECT_TRUE(p->user()->isEnabled());
  EXPECT_EQ(reconnects_, 0);
  enter(p->password(), QStringLiteral("s3cret-pw"));
  EXPECT_TRUE(sent_.empty());
  enter(p->user(), QStringLiteral("alice"));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], "s3cret-pw");
  EXPECT_EQ(system_at("tq.tqnet.proxy.user"), "alice");
  EXPECT_EQ(reconnects_, 1);
  expect_in_no_file("s3cret-pw");
  expect_in_no_file("73336372");  // nor its hex form
  EXPECT_EQ(system_at("tq.tqnet.proxy.pass"), "(missing)");

  // Shown again: the placeholder, which is never sent.
  auto again = page();
  EXPECT_EQ(again->password()->text(), connection_page_t::password_placeholder);
  EXPECT_EQ(connection_page_t::password_placeholder.size(), 20);
  enter(again->user(), QStringLiteral("bob"));
  EXPECT_EQ(system_at("tq.tqnet.proxy.user"), "bob");
  EXPECT_EQ(sent_.size(), 1u);
  // An emptied field writes nothing.
  enter(again->user(), QString());
  enter(again->password(), QStringLiteral("other"));
  EXPECT_EQ(system_at("tq.tqnet.proxy.user"), "bob");
  EXPECT_EQ(sent_.size(), 1u);
  // Switching the login off writes only the switch.
  again->use_auth()->click();
  EXPECT_EQ(system_at("tq.tqnet.proxy.auth"), "false");
  EXPECT_EQ(system_at("tq.tqnet.proxy.user"), "bob");
  EXPECT_FALSE(again->user()->isEnabled());
}

TEST_F(connection_page_test, proxy_modes_write_and_reconnect_only_when_changed) {
  auto p = page();
  uint32_t mode = 9;
  ASSERT_TRUE(p->proxy_mode().checked_value(mode));
  EXPECT_EQ(mode, 1u);
  EXPECT_FALSE(p->proxy_address()->isEnabled());
  p->proxy_mode().button(1)->click();
  EXPECT_EQ(system_at("tq.tqnet.proxy.mode"), "(missing)");
  EXPECT_EQ(reconnects_, 0);
  p->proxy_mode().button(2)->click();
  EXPECT_EQ(system_at("tq.tqnet.proxy.mode"), "2");
  EXPECT_EQ(reconnects_, 1);
  EXPECT_TRUE(p->proxy_address()->isEnabled());
  EXPECT_FALSE(p->user()->isEnabled());
  p->proxy_mode().button(0)->click();
  EXPECT_EQ(system_at("tq.tqnet.proxy.mode"), "0");
  EXPECT_EQ(reconnects_, 2);
  EXPECT_FALSE(p->proxy_address()->isEnabled());
  p->allow_direct()->click();
  EXPECT_EQ(system_at("tq.tqnet.direct"), "false");
  EXPECT_EQ(reconnects_, 2);
}

TEST_F(connection_page_test, forced_values_and_the_lock_disable_their_controls) {
  const struct {
    const char* key;
    const char* value;
  } forced[] = {{"tq.tqnet.proxy.mode", "2"},
                {"tq.tqnet.listen_port", "6000"},
                {"tq.tqnet.proxy.port", "3128"},
                {"tq.tqnet.direct", "false"}};
  for (const auto& f : forced) policy(f.key, f.value);
  auto p = page();
  for (uint32_t m : {0u, 1u, 2u}) EXPECT_FALSE(p->proxy_mode().button(m)->isEnabled());
  EXPECT_FALSE(p->local_port()->isEnabled());
  EXPECT_EQ(p->local_port()->text(), QStringLiteral("6000"));
  EXPECT_FALSE(p->proxy_port()->isEnabled());
  EXPECT_TRUE(p->proxy_address()->isEnabled());
  EXPECT_FALSE(p->allow_direct()->isEnabled());
  EXPECT_TRUE(p->use_auth()->isEnabled());
  p->show();
  testing::keep_snapshot(*p, "settings_connection_forced");

  global_ = true;
  settings_window_t window(context());
  auto locked = page();
  locked->set_presenter(&window);
  locked->update_locked_state();
  for (QWidget* w : locked->findChildren<QWidget*>()) {
    // Labels too: the whole page is greyed.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
        qobject_cast<QLabel*>(w)) {
      EXPECT_FALSE(w->isEnabled())
          << w->metaObject()->className() << " " << w->property("text").toString().toStdString();
    }
  }
  locked->show();
  testing::keep_snapshot(*locked, "settings_connection_locked");
  window.set_locked(false);
  locked->update_locked_state();
  EXPECT_TRUE(locked->proxy_address()->isEnabled());
  EXPECT_FALSE(locked->local_port()->isEnabled());
  locked->set_presenter(nullptr);
}

}  // namespace
}  // namespace ui
