#include "app/frontend/roster_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"

namespace app {
namespace {

roster_t book(std::uint64_t id, const char* name, std::uint16_t flags = 0) {
  roster_t roster;
  roster.id = id;
  roster.name = name;
  roster.flags = flags;
  return roster;
}

roster_item_t item(std::uint64_t id, std::uint32_t client, const char* alias = "") {
  roster_item_t made;
  made.id = id;
  made.client_id = client;
  made.alias = alias;
  return made;
}

roster_tag_t tag(const char* name) {
  roster_tag_t made;
  made.name = name;
  return made;
}

// The frontend and service client as the model sees them: records each
// request and keeps the main-thread tasks until the test runs them.
class fake_host_t : public i_roster_host_t {
 public:
  fake_host_t() {
    provider_.add_layer(config::config_location_user,
                        std::make_unique<config_test::memory_layer_t>());
  }
  void set_roster_sink(i_roster_sink_t* s) override { sink = s; }
  bool request_rosters() override {
    ++roster_requests;
    return sink != nullptr;
  }
  bool get_roster_items(std::uint64_t roster_id, const roster_query_t& query) override {
    pages.emplace_back(roster_id, query);
    return sink != nullptr;
  }
  bool get_roster_tags(std::uint64_t roster_id, std::uint64_t) override {
    tag_requests.push_back(roster_id);
    return sink != nullptr;
  }
  bool add_roster_item(std::uint64_t roster_id, const roster_item_t& added) override {
    ++add_attempts;
    if (sink == nullptr) return false;
    adds.emplace_back(roster_id, added.address_text().c_str());
    return true;
  }
  void add_online_status_listener(i_online_status_listener_t* l) override { online = l; }
  void remove_online_status_listener(i_online_status_listener_t*) override { online = nullptr; }
  void query_online_status(const std::vector<std::uint32_t>& ids,
                           i_online_status_listener_t*) override {
    queries.push_back(ids);
  }
  bool is_favourite(const roster_item_t& i) override { return i.client_id == favourite; }
  bool is_main_thread() override { return main_thread; }
  void post_to_main(const base::ret_method_t<void>& task, const void* tag) override {
    tasks.emplace_back(task, tag);
  }
  void cancel_main(const void* tag) override {
    std::erase_if(tasks, [&](const auto& t) { return t.second == tag; });
  }
  config::config_provider_t* provider() override { return &provider_; }
  base::string_t recordings_folder() override { return "/recordings"; }

  void run_main_tasks() {
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& [task, tag] : now) task();
  }
  std::string setting(const char* key) {
    base::string_t value;
    provider_.get(key, value);
    return value.c_str();
  }
  void set(const char* key, const char* value) {
    provider_.set(config::config_location_user, key, value);
  }

  i_roster_sink_t* sink = nullptr;
  i_online_status_listener_t* online = nullptr;
  int roster_requests = 0;
  int add_attempts = 0;
  std::vector<std::pair<std::uint64_t, roster_query_t>> pages;
  std::vector<std::uint64_t> tag_requests;
  std::vector<std::pair<std::uint64_t, std::string>> adds;
  std::vector<std::vector<std::uint32_t>> queries;
  std::uint32_t favourite = 0;
  bool main_thread = true;
  std::vector<std::pair<base::ret_method_t<void>, const void*>> tasks;

 private:
  config::config_provider_t provider_;
};

// The window: its paging answers and the events it heard.
class fake_listener_t : public i_roster_listener_t {
 public:
  void on_address_book_destruction() override { events.push_back("destruction"); }
  void on_roster_list_changed() override { events.push_back("rosters changed"); }
  void on_roster_list_received() override { events.push_back("rosters"); }
  void on_item_list_changed() override { events.push_back("items changed"); }
  void on_item_list_received() override { events.push_back("items"); }
  void on_tag_list_received() override { events.push_back("tags"); }
  void on_invalid_item() override { events.push_back("invalid item"); }
  void on_online_state_changed() override { events.push_back("online"); }
  base::string_t filter_text() override { return text; }
  std::uint32_t current_page() override { return page; }
  std::uint32_t items_per_page() override { return size; }

  std::vector<std::string> events;
  base::string_t text;
  std::uint32_t page = 0;
  std::uint32_t size = all_items;
};

std::vector<std::uint64_t> ids_of(const std::vector<roster_t>& rosters) {
  std::vector<std::uint64_t> ids;
  for (const roster_t& r : rosters) ids.push_back(r.id);
  return ids;
}

TEST(roster_manager, rosters_sort_by_name_then_id_with_personal_ones_first) {
  struct case_t {
    const char* what;
    std::vector<roster_t> given;
    std::vector<std::uint64_t> order;
  } const cases[] = {
      {"by name without case", {book(5, "beta"), book(9, "Alpha")}, {9, 5}},
      {"the personal one first", {book(5, "beta", 1), book(9, "Alpha")}, {5, 9}},
      {"the same name by id", {book(8, "Work"), book(3, "work")}, {3, 8}},
      {"the last personal one foremost",
       {book(1, "a", 1), book(2, "b"), book(3, "c", 1)},
       {3, 1, 2}},
      {"none", {}, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ids_of(roster_manager_t::sort_rosters(c.given)), c.order);
  }
}

TEST(roster_manager, a_missing_current_roster_falls_back_to_the_first_and_is_kept) {
  fake_host_t host;
  host.set(roster_manager_t::key_recent_id, "77");
  fake_listener_t window;
  roster_manager_t model(&host);
  EXPECT_EQ(model.current_roster_id(), 77u);
  model.set_listener(&window);
  ASSERT_EQ(host.sink, &model);
  ASSERT_EQ(host.online, &model);

  model.on_rosters_received({book(4, "zeta"), book(6, "mine", 1)});
  EXPECT_EQ(model.current_roster_id(), 6u);
  EXPECT_EQ(host.setting(roster_manager_t::key_recent_id), "6");
  ASSERT_EQ(host.pages.size(), 1u);
  EXPECT_EQ(host.pages[0].first, 6u);
  EXPECT_EQ(host.tag_requests, std::vector<std::uint64_t>{6});
  EXPECT_EQ(window.events.back(), "rosters");

  // The same books again: the list is kept, nothing is requested, the
  // window still hears of it.
  const roster_t* before = model.find_roster(4);
  model.on_rosters_received({book(6, "mine", 1), book(4, "zeta")});
  EXPECT_EQ(model.find_roster(4), before);
  EXPECT_EQ(host.pages.size(), 1u);
  EXPECT_EQ(window.events.back(), "rosters");

  // An empty list: no books, the current one stays, nothing requested.
  model.on_rosters_received({});
  EXPECT_TRUE(model.rosters().empty());
  EXPECT_EQ(model.current_roster_id(), 6u);
  EXPECT_EQ(host.pages.size(), 1u);

  // A later model reads the id back; a value that is no number reads as 0.
  roster_manager_t again(&host);
  EXPECT_EQ(again.current_roster_id(), 6u);
  host.set(roster_manager_t::key_recent_id, "12x");
  roster_manager_t damaged(&host);
  EXPECT_EQ(damaged.current_roster_id(), 0u);
  host.set(roster_manager_t::key_recent_id, "18446744073709551615");
  roster_manager_t too_large(&host);
  EXPECT_EQ(too_large.current_roster_id(), 0u);
  model.set_listener(nullptr);
  EXPECT_EQ(host.sink, nullptr);
  EXPECT_EQ(host.online, nullptr);
}

// A listener reads the lists under the data lock while it is told
// something, holding the listener lock: the page query must not ask it with
// the data lock held, or a listener told something on another thread and
// a query waited on each other.
TEST(roster_manager, the_page_query_asks_the_listener_without_the_data_lock) {
  struct reading_listener_t final : fake_listener_t {
    std::uint32_t items_per_page() override {
      // Another thread, as a core thread that copies the lists would.
      // (Kept past the query, so a held lock fails the test, not hangs it.)
      other = std::async(std::launch::async, [this] {
        std::lock_guard<roster_manager_t> guard(*model);
        return true;
      });
      free = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      return fake_listener_t::items_per_page();
    }
    roster_manager_t* model = nullptr;
    bool free = false;
    std::future<bool> other;
  };
  fake_host_t host;
  reading_listener_t window;
  roster_manager_t model(&host);
  window.model = &model;
  model.set_listener(&window);
  model.request_page();
  EXPECT_TRUE(window.free);
  ASSERT_FALSE(host.pages.empty());
  model.set_listener(nullptr);
}

TEST(roster_manager, page_queries_carry_the_window_paging_text_and_tags) {
  struct case_t {
    std::uint32_t size;
    std::uint32_t page;
    bool paged;
    std::uint32_t offset;
    std::uint32_t count;
  } const cases[] = {{i_roster_listener_t::all_items, 3, false, 0, 0}, {10, 2, true, 20, 10}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.size);
    fake_host_t host;
    fake_listener_t window;
    window.size = c.size;
    window.page = c.page;
    window.text = "find me";
    roster_manager_t model(&host);
    model.set_listener(&window);
    model.select_roster(3);
    model.select_tag(tag("red"), true);
    model.select_tag(tag("blue"), true);
    model.select_tag(tag("red"), false);
    model.set_query_option(0x1ff);
    const roster_query_t& query = host.pages.back().second;
    EXPECT_EQ(host.pages.back().first, 3u);
    EXPECT_EQ((query.flags & roster_query_t::flag_offset_count) != 0, c.paged);
    EXPECT_EQ(query.offset, c.offset);
    EXPECT_EQ(query.count, c.count);
    EXPECT_EQ(query.option, 0xffu);
    EXPECT_STREQ(query.text.c_str(), "find me");
    ASSERT_EQ(query.tags.size(), 1u);
    EXPECT_STREQ(query.tags[0].c_str(), "blue");
    model.set_listener(nullptr);
  }
  // Without a window the model's own text and no paging.
  fake_host_t host;
  roster_manager_t model(&host);
  model.set_filter_text("own");
  EXPECT_STREQ(host.pages.back().second.text.c_str(), "own");
  EXPECT_EQ(host.pages.back().second.flags & roster_query_t::flag_offset_count, 0u);
}

TEST(roster_manager, a_page_makes_entries_and_asks_each_online_state_once) {
  fake_host_t host;
  host.favourite = 12;
  fake_listener_t window;
  roster_manager_t model(&host);
  model.set_listener(&window);
  model.select_roster(2);
  // An answer for another roster replaces the page all the same.
  model.on_get_roster_items(99, {item(1, 12), item(2, 0, "lan-box"), item(3, 12), item(4, 40)}, 57);
  ASSERT_EQ(model.entries().size(), 4u);
  EXPECT_EQ(model.total_item_count(), 57u);
  EXPECT_TRUE(model.entries()[0].favourite);
  EXPECT_FALSE(model.entries()[3].favourite);
  EXPECT_STREQ(model.entries()[1].recordings_folder.c_str(), "/recordings");
  ASSERT_NE(model.find_item(3), nullptr);
  ASSERT_EQ(host.queries.size(), 1u);
  EXPECT_EQ(host.queries[0], (std::vector<std::uint32_t>{12, 40}));
  EXPECT_EQ(window.events.back(), "items");

  model.on_online_status(result_t::from_result_code(result_success), {{40, 2}, {12, 3}, {0, 9}});
  EXPECT_EQ(model.entries()[0].online_state, 3u);
  EXPECT_EQ(model.entries()[1].online_state, 0u);
  EXPECT_EQ(model.entries()[2].online_state, 3u);
  EXPECT_EQ(model.entries()[3].online_state, 2u);
  EXPECT_EQ(window.events.back(), "online");
  // A failed answer changes nothing and tells nobody.
  window.events.clear();
  model.on_online_status(result_t::from_result_code(result_unknown), {{12, 1}});
  EXPECT_EQ(model.entries()[0].online_state, 3u);
  EXPECT_TRUE(window.events.empty());
  // An empty page.
  model.on_get_roster_items(2, {}, 0);
  EXPECT_TRUE(model.entries().empty());
  EXPECT_EQ(window.events.back(), "items");
  model.set_listener(nullptr);
}

TEST(roster_manager, the_tag_answer_moves_to_the_main_thread_and_is_dropped_after_destruction) {
  fake_host_t host;
  fake_listener_t window;
  {
    roster_manager_t model(&host);
    model.set_listener(&window);
    model.select_tag(tag("gone"), true);
    model.select_tag(tag("kept"), true);
    host.main_thread = false;
    model.on_get_roster_tags({tag("kept"), tag("Other")}, 5);
    EXPECT_TRUE(model.tags().empty());
    ASSERT_EQ(host.tasks.size(), 1u);
    host.main_thread = true;
    host.run_main_tasks();
    ASSERT_EQ(model.tags().size(), 2u);
    EXPECT_EQ(model.visible_tags().size(), 2u);
    ASSERT_EQ(model.selected_tags().size(), 1u);
    EXPECT_STREQ(model.selected_tags()[0].name.c_str(), "kept");
    EXPECT_EQ(window.events.back(), "tags");

    model.lock();
    model.filter_tags("OTH");
    EXPECT_EQ(model.visible_tags().size(), 1u);
    model.filter_tags("");
    EXPECT_EQ(model.visible_tags().size(), 2u);
    model.unlock();

    // Posted while the model goes away: never applied.
    host.main_thread = false;
    model.on_get_roster_tags({tag("late")}, 0);
    ASSERT_EQ(host.tasks.size(), 1u);
  }
  EXPECT_TRUE(host.tasks.empty());
  EXPECT_EQ(window.events.back(), "destruction");
}

TEST(roster_manager, an_item_without_address_is_refused_and_a_missing_sink_is_attached) {
  fake_host_t host;
  fake_listener_t window;
  roster_manager_t model(&host);
  model.set_listener(&window);
  model.add_to_address_book(item(0, 0));
  EXPECT_EQ(window.events.back(), "invalid item");
  EXPECT_EQ(host.add_attempts, 0);
  model.select_roster(8);
  // The sink went away: attached again and the item sent once more.
  host.sink = nullptr;
  model.add_to_address_book(item(0, 123456789));
  EXPECT_EQ(host.add_attempts, 2);
  EXPECT_EQ(host.sink, &model);
  ASSERT_EQ(host.adds.size(), 1u);
  EXPECT_EQ(host.adds[0].first, 8u);
  model.set_listener(nullptr);
}

TEST(roster_manager, an_item_goes_to_the_named_roster_and_the_current_one_stays) {
  fake_host_t host;
  roster_manager_t model(&host);
  model.select_roster(8);
  const std::size_t pages = host.pages.size();
  // No window listens: the rosters and the item still go, the model being
  // attached as the sink.
  EXPECT_TRUE(model.load_rosters());
  EXPECT_EQ(host.roster_requests, 2);
  EXPECT_EQ(host.sink, &model);
  model.add_to_roster(5, item(0, 123456789));
  ASSERT_EQ(host.adds.size(), 1u);
  EXPECT_EQ(host.adds[0].first, 5u);
  EXPECT_EQ(model.current_roster_id(), 8u);
  EXPECT_EQ(host.pages.size(), pages) << "the current roster's page was asked for again";
  // One without address is not sent.
  model.add_to_roster(5, item(0, 0));
  EXPECT_EQ(host.adds.size(), 1u);
}

TEST(roster_manager, notices_and_batches_follow_the_current_roster) {
  fake_host_t host;
  fake_listener_t window;
  roster_manager_t model(&host);
  model.set_listener(&window);
  model.on_rosters_received({book(1, "one"), book(2, "two")});
  ASSERT_EQ(model.current_roster_id(), 1u);
  const std::size_t pages = host.pages.size();
  model.on_rosters_changed({5, 6});
  EXPECT_EQ(host.pages.size(), pages);
  model.on_rosters_changed({1});
  EXPECT_EQ(host.pages.size(), pages + 1);
  EXPECT_EQ(host.tag_requests.back(), 1u);

  roster_change_t made;
  made.kind = 2;
  made.sub_kind = 1;
  made.second = book(2, "two");
  const int asked = host.roster_requests;
  model.on_batch_done({roster_change_t(), made});
  EXPECT_EQ(model.current_roster_id(), 2u);
  EXPECT_EQ(host.roster_requests, asked + 1);
  // Not persisted.
  EXPECT_EQ(host.setting(roster_manager_t::key_recent_id), "1");

  model.reset();
  EXPECT_TRUE(model.rosters().empty());
  EXPECT_EQ(model.current_roster_id(), 2u);
  EXPECT_EQ(window.events.back(), "rosters changed");
  std::uint32_t key = 0, order = 0;
  model.set_sort(4, 1);
  model.get_sort(key, order);
  EXPECT_EQ(key, 4u);
  EXPECT_EQ(order, 1u);
  EXPECT_EQ(host.setting(roster_manager_t::key_sort_key), "");
  model.set_listener(nullptr);
}

}  // namespace
}  // namespace app
