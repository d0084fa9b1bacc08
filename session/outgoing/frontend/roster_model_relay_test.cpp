// The frontend's address-book model over a real frontend linked to the real
// service at the loopback test relay's address-book server: a book the
// frontend adds and its entries come back as the model's rosters and page,
// and the entries' online states arrive from the service.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/frontend/roster_manager.h"
#include "app/ipc/ipc_test_util.h"
#include "config/locations/data_locations.h"
#include "platform/main_queue.h"
#include "service/core/service_process_test_util.h"
#include "session/outgoing/frontend/linux_frontend.h"
#include "testing/test_relay.h"

namespace app {
namespace {

struct counts_t final : i_roster_listener_t {
  void on_roster_list_received() override { ++rosters; }
  void on_roster_added(std::uint64_t id) override { added = id; }
  void on_item_list_received() override { ++pages; }
  void on_items_added(const std::vector<std::uint64_t>& ids) override { items_added += ids.size(); }
  void on_online_state_changed() override { ++online; }
  std::atomic<int> rosters{0}, pages{0}, online{0};
  std::atomic<std::uint64_t> added{0};
  std::atomic<std::size_t> items_added{0};
};

template <class F>
bool eventually(F done, int ms = 20000) {
  for (int waited = 0; waited <= ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class roster_model_relay_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    test::prepare_process_root(root_);
  }
};

TEST_F(roster_model_relay_test, rosters_a_page_and_online_states_arrive) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::filesystem::create_directories(root_ / "etc/korvane");
  std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc)
      << relay.client_settings_text("r1") << "tq.tqnet.listen_socket=0\n";
  test::service_process_t service(root_.string(), prefix_.c_str());
  ASSERT_TRUE(service.log_shows("registered as", 20000)) << service.log();
  std::uint32_t own_id = 0;
  for (const auto& client : relay.clients())
    if (client.online && client.id != 0) own_id = client.id;
  ASSERT_NE(own_id, 0u);

  base::string_t failure;
  ASSERT_TRUE(data_locations::setup(prog_mode_t(prog_mode_t::frontend), failure, false))
      << failure.c_str();
  platform::main_queue_t queue;
  frontend_options_t options;
  options.prefix = prefix_;
  options.spawn_backend = [] { return 0u; };
  counts_t heard;  // outlives the frontend, whose model tells it last
  auto frontend = std::make_unique<linux_frontend_t>(queue, std::move(options));
  roster_manager_t& model = frontend->roster_manager();
  model.set_listener(&heard);
  ASSERT_TRUE(frontend->start()) << service.log();

  // No books yet.
  ASSERT_TRUE(eventually([&] { return model.request_rosters(); }));
  ASSERT_TRUE(eventually([&] { return heard.rosters.load() > 0; })) << service.log();
  roster_t book;
  book.name = "Work";
  book.flags = roster_manager_t::flag_personal;
  ASSERT_TRUE(frontend->add_roster(book));
  ASSERT_TRUE(eventually([&] { return heard.added.load() != 0; })) << service.log();
  const std::uint64_t book_id = heard.added.load();
  model.select_roster(book_id);

  // This machine itself and one nobody has.
  const std::uint32_t nobody = own_id + 1000;
  for (std::uint32_t id : {own_id, nobody}) {
    roster_item_t item;
    item.name = id == own_id ? "me" : "nobody";
    item.client_id = id;
    item.host_name = base::string_t::format("%u", id);
    model.add_to_address_book(item);
  }
  ASSERT_TRUE(eventually([&] { return heard.items_added.load() >= 2; })) << service.log();

  const int pages = heard.pages.load();
  const int rosters = heard.rosters.load();
  ASSERT_TRUE(model.request_rosters());
  ASSERT_TRUE(eventually([&] { return heard.rosters.load() > rosters; }));
  model.request_page();
  ASSERT_TRUE(eventually([&] { return heard.pages.load() > pages; }));
  ASSERT_TRUE(eventually([&] { return heard.online.load() > 0; })) << service.log();
  {
    std::lock_guard<roster_manager_t> guard(model);
    ASSERT_EQ(model.rosters().size(), 1u);
    EXPECT_EQ(model.rosters()[0].id, book_id);
    EXPECT_STREQ(model.rosters()[0].name.c_str(), "Work");
    EXPECT_EQ(model.current_roster_id(), book_id);
    ASSERT_EQ(model.entries().size(), 2u);
    EXPECT_EQ(model.total_item_count(), 2u);
    std::uint8_t mine = 0, theirs = 0;
    for (const address_entry_t& entry : model.entries())
      (entry.item.client_id == own_id ? mine : theirs) = entry.online_state;
    // This machine is online at the relay; the id nobody has is not.
    EXPECT_NE(mine, 0u);
    EXPECT_NE(theirs, mine);
  }
  model.set_listener(nullptr);
  frontend.reset();
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app
