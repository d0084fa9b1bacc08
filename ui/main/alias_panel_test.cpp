#include "ui/main/alias_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>

#include "app/frontend/linked_frontend_test_util.h"
#include "config/store/config_test_util.h"
#include "protocol/service/link_packets.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

// The sheet over a frontend's real service client linked to a scripted
// service that records the lookups and claims and answers as told.
class alias_panel_test : public app::test::linked_frontend_test_t {
 protected:
  void SetUp() override {
    linked_frontend_test_t::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_frontend(queue_));
    frontend_->provider()->add_layer(config::config_location_system,
                                     std::make_unique<config_test::memory_layer_t>());
    ASSERT_NO_FATAL_FAILURE(
        link_service([](app::test::service_end_t& end, app::ipc_endpoint_t& link) {
          end.record<app::service_packet_1b_t>(link);
          end.record<app::claim_alias_packet_t>(link);
        }));
  }
  void TearDown() override {
    panel_.reset();
    linked_frontend_test_t::TearDown();
  }

  ui::alias_panel_t& make() {
    ui::alias_panel_t::env_t env;
    env.texts = &texts_;
    env.provider = frontend_->provider();
    env.service = &frontend_->service_client();
    env.queue = &queue_;
    env.relay_state = [this] { return relay_state_.load(); };
    env.report_usage = [this](const char* event) { usage_.push_back(event); };
    env.host_alias = [] { return base::string_t("myhost@tq"); };
    panel_ = std::make_unique<ui::alias_panel_t>(std::move(env));
    panel_->on_registered = [this](const QString& alias) { registered_.push_back(alias); };
    return *panel_;
  }
  // The text of the lookup or claim `index` the service received.
  std::string sent(std::size_t index) {
    if (!service_->end.wait_for(static_cast<int>(index) + 1)) return "(none)";
    const auto all = service_->end.received();
    const tqnet::packet_t& packet = *all[index];
    if (const auto* claim = dynamic_cast<const app::claim_alias_packet_t*>(&packet))
      return std::string("claim ") + claim->alias.c_str();
    if (const auto* lookup = dynamic_cast<const app::service_packet_1b_t*>(&packet))
      return std::string("lookup ") + lookup->text.c_str();
    return "(other)";
  }
  void answer_lookup(const char* alias, bool success, std::uint32_t client_id) {
    tqnet::peer_info_t peer;
    peer.client_id = client_id;
    const result_t result = result_t::from_result_code(success ? result_success : result_timeout);
    ASSERT_TRUE(service_->send(
        app::peer_answer_packet_t(result, peer, tqnet::net_address_t(base::string_t(alias)))));
  }
  void answer_claim(const char* alias, bool success) {
    const result_t result =
        result_t::from_result_code(success ? result_success : result_invalid_argument);
    ASSERT_TRUE(service_->send(app::alias_claim_answer_packet_t(base::string_t(alias), result)));
  }
  bool wait_result(const QString& text) {
    return ui::testing::run_events_until([&] { return panel_->result_label()->text() == text; });
  }
  // The entry as an edit leaves it.
  void type(const QString& text) {
    panel_->entry()->setText(text);
    panel_->validate_entry();
  }

  ui::testing::table_texts_t texts_{
      {{"tq.alias.registered", "Now %s"}, {"tq.alias.already_registered", "Not %s"}}};
  platform::main_queue_t queue_;
  ui::main_queue_pump_t pump_{queue_};
  std::unique_ptr<ui::alias_panel_t> panel_;
  std::atomic<std::uint32_t> relay_state_{ui::alias_panel_t::relay_online};
  std::vector<std::string> usage_;
  std::vector<QString> registered_;
};

TEST_F(alias_panel_test, the_host_name_is_proposed_and_looked_up_with_its_namespace) {
  ui::alias_panel_t& panel = make();
  EXPECT_EQ(panel.entry()->text(), "myhost");
  EXPECT_EQ(sent(0), "lookup myhost@tq");
  panel.show();
  EXPECT_EQ(usage_, (std::vector<std::string>{"claim_alias_panel"}));
}

TEST_F(alias_panel_test, the_local_rules_stop_an_entry_before_the_network) {
  ui::alias_panel_t& panel = make();
  ASSERT_EQ(sent(0), "lookup myhost@tq");
  const QString max(25, QLatin1Char('a'));
  const struct {
    QString entry;
    const char* error;  // null: sent as `lookup`
    const char* lookup;
  } rows[] = {
      {max, nullptr, "aaaaaaaaaaaaaaaaaaaaaaaaa@tq"},
      {max + "@tq", nullptr, "aaaaaaaaaaaaaaaaaaaaaaaaa@tq"},
      {"a-b.c_D9", nullptr, "a-b.c_D9@tq"},
      {max + "a", "tq.alias.too_long", nullptr},
      {"my desk", "tq.alias.invalid", nullptr},
      {"a/b", "tq.alias.invalid", nullptr},
      {QString::fromUtf8("d\u00e9sk"), "tq.alias.invalid", nullptr},
  };
  std::size_t lookups = 1;
  for (const auto& row : rows) {
    type(row.entry);
    if (row.error != nullptr) {
      EXPECT_EQ(panel.result_label()->text(), row.error) << row.entry.toStdString();
      EXPECT_FALSE(panel.register_button()->isEnabled()) << row.entry.toStdString();
      continue;
    }
    ++lookups;
    EXPECT_EQ(sent(lookups - 1), std::string("lookup ") + row.lookup);
  }
  // Errors sent nothing: every packet is a lookup of a valid text.
  for (std::size_t i = 0; i < lookups; ++i) {
    EXPECT_EQ(sent(i).find(' ', 7), std::string::npos) << sent(i);
    EXPECT_EQ(sent(i).find('/'), std::string::npos) << sent(i);
  }
  EXPECT_EQ(service_->end.received().size(), lookups);
  // An empty entry hides the result.
  type("");
  EXPECT_TRUE(panel.result_label()->isHidden());
  // Typing edits the entry key by key; each valid text is looked up.
  QTest::keyClicks(panel.entry(), "ab");
  EXPECT_EQ(sent(lookups), "lookup a@tq");
  EXPECT_EQ(sent(lookups + 1), "lookup ab@tq");
}

TEST_F(alias_panel_test, a_stale_lookup_answer_is_ignored_and_a_failed_one_counts_as_free) {
  ui::alias_panel_t& panel = make();
  ASSERT_EQ(sent(0), "lookup myhost@tq");
  panel.entry()->setText("desk");
  panel.validate_entry();
  ASSERT_EQ(sent(1), "lookup desk@tq");
  // The proposal's answer comes after the entry changed: nothing shows.
  answer_lookup("myhost@tq", true, 0);
  answer_lookup("desk@tq", true, 77);
  ASSERT_TRUE(wait_result("tq.alias.taken"));
  EXPECT_FALSE(panel.register_button()->isEnabled());
  panel.entry()->setText("desk2@tq");
  panel.validate_entry();
  ASSERT_EQ(sent(2), "lookup desk2@tq");
  answer_lookup("desk@tq", true, 0);  // stale: would say free
  answer_lookup("desk2@tq", false, 0);
  ASSERT_TRUE(wait_result("tq.alias.free"));
  EXPECT_TRUE(panel.register_button()->isEnabled());
}

TEST_F(alias_panel_test, a_claim_locks_the_sheet_until_its_answer_and_a_success_for_good) {
  ui::alias_panel_t& panel = make();
  panel.entry()->setText("desk");
  panel.validate_entry();
  ASSERT_EQ(sent(1), "lookup desk@tq");
  answer_lookup("desk@tq", true, 0);
  ASSERT_TRUE(wait_result("tq.alias.free"));

  QTest::mouseClick(panel.register_button(), Qt::LeftButton);
  EXPECT_EQ(sent(2), "claim desk@tq");
  EXPECT_FALSE(panel.entry()->isEnabled());
  EXPECT_FALSE(panel.register_button()->isEnabled());
  EXPECT_FALSE(panel.cancel_button()->isEnabled());

  // Refused: the user may try again.
  answer_claim("desk@tq", false);
  ASSERT_TRUE(wait_result("Not desk"));
  EXPECT_TRUE(panel.entry()->isEnabled());
  EXPECT_TRUE(panel.register_button()->isEnabled());
  EXPECT_TRUE(panel.cancel_button()->isEnabled());
  EXPECT_TRUE(registered_.empty());

  QTest::mouseClick(panel.register_button(), Qt::LeftButton);
  EXPECT_EQ(sent(3), "claim desk@tq");
  answer_claim("desk@tq", true);
  ASSERT_TRUE(wait_result("Now desk@tq"));
  EXPECT_TRUE(panel.registered());
  EXPECT_EQ(registered_, (std::vector<QString>{"desk@tq"}));
  EXPECT_TRUE(panel.cancel_button()->isEnabled());

  // Nothing but closing changes a claimed sheet: not the relay, not a late answer.
  relay_state_ = 0;
  frontend_->provider()->set(config::config_location_system, "tq.tqnet.relay.state", "0");
  frontend_->provider()->set(config::config_location_system, "tq.tqnet.alias", "desk@tq");
  answer_lookup("desk@tq", true, 5);
  for (int i = 0; i < 20; ++i) queue_.run_for(2000);
  QCoreApplication::processEvents();
  EXPECT_EQ(panel.result_label()->text(), "Now desk@tq");
  EXPECT_FALSE(panel.entry()->isEnabled());
  EXPECT_FALSE(panel.register_button()->isEnabled());
  // A second claim goes nowhere.
  panel.claim("other");
  panel.validate_entry();  // a lookup marks the end of what the link carries
  EXPECT_EQ(sent(4), "lookup desk@tq");
}

TEST_F(alias_panel_test, offline_disables_claiming_until_a_later_answer) {
  relay_state_ = 0;
  ui::alias_panel_t& panel = make();
  EXPECT_EQ(panel.result_label()->text(), "tq.alias.offline");
  EXPECT_FALSE(panel.entry()->isEnabled());
  EXPECT_FALSE(panel.register_button()->isEnabled());
  EXPECT_TRUE(panel.cancel_button()->isEnabled());

  // The relay comes up: the setting's change brings the state, the
  // proposal's answer the entry back.
  relay_state_ = ui::alias_panel_t::relay_online;
  frontend_->provider()->set(config::config_location_system, "tq.tqnet.relay.state", "2");
  ASSERT_EQ(sent(0), "lookup myhost@tq");
  answer_lookup("myhost@tq", true, 0);
  ASSERT_TRUE(wait_result("tq.alias.free"));
  EXPECT_TRUE(panel.entry()->isEnabled());
  EXPECT_TRUE(panel.register_button()->isEnabled());
}

TEST_F(alias_panel_test, an_alias_claimed_before_is_reported_while_online) {
  frontend_->provider()->set(config::config_location_system, "tq.tqnet.alias", "old@tq");
  ui::alias_panel_t& panel = make();
  EXPECT_EQ(panel.result_label()->text(), "Not old@tq");
  EXPECT_FALSE(panel.entry()->isEnabled());
  EXPECT_FALSE(panel.register_button()->isEnabled());
}

}  // namespace
