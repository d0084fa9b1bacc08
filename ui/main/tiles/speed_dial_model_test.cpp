// The speed-dial model over the frontend's real local roster, discovery
// hosts and service client, linked to a scripted service.
#include "ui/main/tiles/speed_dial_model.h"

#include <gtest/gtest.h>

#include <QTest>
#include <thread>

#include "ui/main/tiles/speed_dial_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

class speed_dial_model_test : public testing::speed_dial_fixture_t {};

std::vector<std::uint32_t> ids(const std::vector<speed_dial_model_t::item_t>& group) {
  std::vector<std::uint32_t> out;
  for (const auto& item : group) out.push_back(item->client_id());
  return out;
}

TEST_F(speed_dial_model_test, groups_follow_the_roster_and_discovery_with_states) {
  auto& roster = frontend_->local_roster();
  roster.record_connection("111222333", 111222333);
  roster.record_connection("444555666", 444555666);
  roster.set_favorite(roster.recent_items()[1], true);
  frontend_->discovery_hosts().add_host(host(777888999, "lan-user"));
  speed_dial_model_t& model = make();
  int updates = 0;
  model.add_update_listener([&updates] { ++updates; });
  model.fetch();

  const auto& groups = model.groups();
  EXPECT_EQ(ids(groups.history), (std::vector<std::uint32_t>{444555666, 111222333}));
  ASSERT_EQ(groups.favorites.size(), 1u);
  // A favourite is the recent object itself.
  EXPECT_EQ(groups.favorites[0], groups.history[1]);
  EXPECT_EQ(ids(groups.discovered), (std::vector<std::uint32_t>{777888999}));
  // Online status off: every peer is unmonitored once the answer is posted.
  ASSERT_TRUE(pump_until([&] { return updates > 0; }));
  for (const auto* group : {&groups.history, &groups.discovered}) {
    for (const auto& item : *group) EXPECT_EQ(item->online_state(), address_data_t::not_monitored);
  }
  EXPECT_TRUE(model.is_favorite(*groups.history[1]));
  EXPECT_FALSE(model.is_favorite(*groups.history[0]));
  // Three ids and the discovered user's name.
  EXPECT_EQ(model.address_index().size(), 4);

  // A discovered machine cannot be removed; a recent one can.
  model.delete_item(*groups.discovered[0]);
  model.delete_item(*groups.history[0]);
  model.fetch();
  EXPECT_EQ(ids(model.groups().history), (std::vector<std::uint32_t>{111222333}));
  EXPECT_EQ(ids(model.groups().discovered), (std::vector<std::uint32_t>{777888999}));
  model.clear_history();
  model.fetch();
  EXPECT_TRUE(model.groups().history.empty());
}

TEST_F(speed_dial_model_test, the_services_answer_sets_the_states_of_the_current_snapshot) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  frontend_->local_roster().record_connection("444555666", 444555666);
  frontend_->discovery_hosts().add_host(host(777888999, "lan-user"));
  speed_dial_model_t& model = make("1");
  int updates = 0;
  model.add_update_listener([&updates] { ++updates; });
  model.fetch();
  const result_t success = result_t::from_result_code(result_success);
  const result_t failure = result_t::from_result_code(result_timeout);
  // A failed answer changes nothing.
  ASSERT_TRUE(service_->send(app::online_status_packet_t(failure, {{111222333, 2}})));
  ASSERT_TRUE(service_->send(app::online_status_packet_t(
      success, {{444555666, 1}, {111222333, 2}, {111222333, 1}, {5, 2}})));
  ASSERT_TRUE(pump_until([&] { return updates > 0; }));
  EXPECT_EQ(updates, 1);
  const auto& groups = model.groups();
  EXPECT_EQ(groups.history[0]->online_state(), address_data_t::offline);
  // The first entry of an id counts.
  EXPECT_EQ(groups.history[1]->online_state(), address_data_t::online);
  EXPECT_EQ(groups.discovered[0]->online_state(), address_data_t::not_reported);
}

TEST_F(speed_dial_model_test, a_rename_is_cleaned_of_blanks_and_separators) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"  Office\t", "Office"}, {"a;b,c", "abc"}, {" ; ", ""}, {"two words", "two words"}};
  for (const auto& [typed, stored] : cases)
    EXPECT_EQ(speed_dial_model_t::clean_name(typed), stored) << typed.toStdString();
  frontend_->local_roster().record_connection("123456789", 123456789);
  speed_dial_model_t& model = make();
  model.fetch();
  model.rename_item(*model.groups().history[0], " Desk, home; ");
  model.fetch();
  EXPECT_EQ(model.groups().history[0]->name(), "Desk home");
}

TEST_F(speed_dial_model_test, suggestions_match_part_of_an_id_and_return_connects) {
  frontend_->local_roster().record_connection("123456789", 123456789);
  frontend_->local_roster().record_connection("555000111", 555000111);
  frontend_->discovery_hosts().add_host(host(123999000, "neighbour"));
  speed_dial_model_t& model = make();
  model.fetch();
  EXPECT_EQ(model.filtered("123").size(), 2u);
  // The name counts too, case aside.
  EXPECT_EQ(ids(model.filtered("NEIGH")), (std::vector<std::uint32_t>{123999000}));
  EXPECT_TRUE(model.filtered("777").empty());

  speed_dial_suggestions_t suggestions(model);
  testing::table_texts_t texts;
  QWidget window;
  std::vector<std::pair<QString, int>> connects;
  auto* field = new address_field_t(
      texts, [&](const QString& address, int type) { connects.emplace_back(address, type); },
      [] { return true; }, &suggestions, &window);
  window.resize(600, 60);
  window.show();
  QApplication::setActiveWindow(&window);
  field->setFocus();
  QTest::keyClicks(field, "5550");
  ASSERT_TRUE(field->dropdown_shown());
  ASSERT_EQ(field->dropdown().count(), 1);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].first, "555000111");
  EXPECT_EQ(connects[0].second, session_type_desktop);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

class speed_dial_follow_test : public testing::speed_dial_fixture_t {};

TEST_F(speed_dial_follow_test, a_session_recorded_in_the_roster_reaches_the_tiles_unasked) {
  speed_dial_model_t& model = make();
  model.follow_settings(frontend_->provider());
  int updates = 0;
  model.add_update_listener([&] { ++updates; });
  model.fetch();
  ASSERT_TRUE(model.groups().history.empty());
  // From another thread, as a session's end records it.
  std::thread recorder(
      [&] { frontend_->local_roster().record_connection("987654321", 987654321); });
  recorder.join();
  ASSERT_TRUE(pump_until([&] { return model.groups().history.size() == 1; }));
  EXPECT_GE(updates, 1);
  EXPECT_EQ(model.groups().history[0]->client_id(), 987654321u);
  // Once let go, a change is not followed.
  model.follow_settings(nullptr);
  frontend_->local_roster().record_connection("111000111", 111000111);
  for (int i = 0; i < 10; ++i) queue_.run_for(2000);
  EXPECT_EQ(model.groups().history.size(), 1u);
}

}  // namespace
}  // namespace ui
