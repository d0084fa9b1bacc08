// The VPN page through its real widgets on a real store: address key texts
// both ways, the service state and the window's lock.

#include "ui/settings/vpn_page.h"

#include "base/net/ip_address.h"
#include "ui/settings/page_test_util.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class vpn_page_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.global_service = [this] { return connected_; };
    return c;
  }
  std::unique_ptr<vpn_page_t> page() {
    return testing::make_page<vpn_page_t>("tq.settings.vpn", context());
  }
  std::string system_at(const char* key) { return at(config::config_location_system, key); }
  static void enter(QLineEdit* field, const char* text) {
    field->setText(QString::fromUtf8(text));
    emit field->editingFinished();
  }
  bool connected_ = true;
};

TEST_F(vpn_page_test, defaults_show_as_dotted_addresses) {
  auto p = page();
  EXPECT_EQ(p->start_ip()->text(), QStringLiteral("172.18.0.0"));
  EXPECT_EQ(p->netmask()->text(), QStringLiteral("255.255.255.252"));
  EXPECT_TRUE(p->auto_config()->isChecked());
  EXPECT_EQ(p->service_status()->text(), QStringLiteral("tq.cfg.vpn.osx_service_installed"));
  for (QWidget* w : {static_cast<QWidget*>(p->start_ip()), static_cast<QWidget*>(p->netmask()),
                     static_cast<QWidget*>(p->auto_config())}) {
    EXPECT_TRUE(w->isEnabled());
  }
  p->show();
  testing::keep_snapshot(*p, "settings_vpn");
}

TEST_F(vpn_page_test, entered_addresses_are_stored_as_key_texts) {
  auto p = page();
  const struct {
    bool start;
    const char* typed;
    const char* stored;  // null: nothing written
  } cases[] = {
      {true, "10.1.2.0", "167838208"},
      {false, "255.255.0.0", "4294901760"},
      {false, "255.0.255.0", "4278255360"},  // need not be contiguous
      {true, "10.1.2", nullptr},
      {true, "10.1.2.256", nullptr},
      {true, "words", nullptr},
  };
  std::string start = "(missing)", mask = "(missing)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    enter(c.start ? p->start_ip() : p->netmask(), c.typed);
    if (c.stored) (c.start ? start : mask) = c.stored;
    EXPECT_EQ(system_at("tq.vpn.start_ip"), start);
    EXPECT_EQ(system_at("tq.vpn.default_netmask"), mask);
    if (!c.stored) {
      EXPECT_EQ(p->start_ip()->text(), QStringLiteral("10.1.2.0"));
    }
  }
  enter(p->start_ip(), "fd00::1");
  base::ip_address_t v6;
  ASSERT_TRUE(v6.parse("fd00::1"));
  EXPECT_EQ(system_at("tq.vpn.start_ip"), app::test::str(v6.key_text()));
  EXPECT_EQ(system_at("tq.vpn.start_ip").rfind("v6_", 0), 0u);
  auto again = page();
  EXPECT_EQ(again->start_ip()->text(), QString::fromUtf8(v6.to_string().c_str()));
  p->auto_config()->click();
  EXPECT_EQ(system_at("tq.vpn.auto_config"), "false");
  EXPECT_EQ(at(config::config_location_user, "tq.vpn.auto_config"), "(missing)");
}

TEST_F(vpn_page_test, service_lock_and_policy_decide_what_is_editable) {
  const struct {
    bool connected, locked;
    const char* forced;  // a key forced by a policy
    bool start, mask, automatic;
  } cases[] = {
      {true, false, nullptr, true, true, true},
      {false, false, nullptr, false, false, false},
      {true, true, nullptr, false, false, false},
      {true, false, "tq.vpn.default_netmask", true, false, true},
      // Policies add up: the netmask stays forced.
      {true, false, "tq.vpn.auto_config", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.connected << c.locked << (c.forced ? c.forced : ""));
    connected_ = c.connected;
    if (c.forced) policy(c.forced, "1");
    settings_window_t window(context());
    auto p = page();
    p->set_presenter(&window);
    window.set_locked(c.locked);
    p->update_locked_state();
    EXPECT_EQ(p->start_ip()->isEnabled(), c.start);
    EXPECT_EQ(p->netmask()->isEnabled(), c.mask);
    EXPECT_EQ(p->netmask_label()->isEnabled(), c.mask);
    EXPECT_EQ(p->auto_config()->isEnabled(), c.automatic);
    EXPECT_EQ(p->service_status()->text(),
              c.connected ? QStringLiteral("tq.cfg.vpn.osx_service_installed")
                          : QStringLiteral("tq.cfg.vpn.osx_service_not_installed"));
    if (c.locked) {
      p->show();
      testing::keep_snapshot(*p, "settings_vpn_locked");
    }
    p->set_presenter(nullptr);
  }
}

}  // namespace
}  // namespace ui
