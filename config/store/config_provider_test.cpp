/*
 * Exercises the provider through a fixture of three layers: default texts at the bottom, a real
 * file in a temporary directory that takes the user's writes, and override texts on top. The tests
 * watch three outcomes: the value a reader gets, the bytes or inode of the file, and the calls
 * that reach counters and the owner. Writing the file directly plays the part of another process,
 * which the provider meets at a reload or at the end of a batch. The threaded tests use handshakes
 * to bring a removal and a running callback together.
 */
#include "config/store/config_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/settings_file.h"
#include "config/store/text_layer.h"

namespace config {

namespace {

using config_test::inode_of;
using config_test::read_text;
using config_test::str;
using config_test::text;
using config_test::write_text;

std::unique_ptr<config_text_layer_t> text_layer(const std::string& content) {
  return std::make_unique<config_text_layer_t>(content.data(),
                                               static_cast<uint32_t>(content.size()));
}

using config_test::counter_t;
using config_test::owner_t;

class provider_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later tests rely on these values: tq.flag=1 equals a user's "true" while tq.other=0 does
    // not, and tq.p.s.name has no general tq.p.name beside it.
    provider_.add_layer(config_location_defaults,
                        text_layer("tq.a=1\ntq.b=1\ntq.c=1\ntq.flag=1\ntq.other=0\n"
                                   "tq.ui.lang=en\ntq.ui.lang.auto=true\ntq.ui.theme=-1\n"
                                   "tq.p.s.name=scoped\n"));
    // The file must be filled before its layer is added, because add_layer loads it at once;
    // otherwise tq.b would read 1 from the defaults instead of 7.
    write_text(user_path(), "tq.b=7\ntq.ui.theme=dark\n");
    provider_.add_layer(config_location_user,
                        std::make_unique<config_file_layer_t>(text(user_path()), false));
    provider_.add_layer(config_location_overrides, text_layer("tq.c=12\n"));
  }
  // The named mutex segment does not lie in the temporary directory, so removing the directory
  // would leave it behind.
  void TearDown() override { config_test::forget_file_mutex(user_path()); }
  std::string user_path() const { return dir_ / "user.conf"; }
  std::string value_of(const char* key) {
    // A miss leaves the value untouched, so this text tells an absent key from one that holds an
    // empty value.
    base::string_t value = "(missing)";
    provider_.get(key, value);
    return str(value);
  }

  // Members are destroyed in reverse order: the provider goes first, while the owner it points to
  // and the directory of its file still exist.
  config_test::temp_dir_t dir_;
  owner_t owner_;
  config_provider_t provider_{&owner_};
};

TEST_F(provider_test, highest_location_answers_and_overrides_are_forced) {
  struct read_case_t {
    const char* key;
    int32_t location;  // asked
    bool found;
    const char* value;
    bool forced;
    int32_t found_at;
  };
  // tq.c is 1 at location 1 and 12 at location 12: asking any location gives 12, asking the
  // defaults gives 1 although a higher layer hides it. A location that lacks the key is a miss,
  // even when a lower layer has it.
  const read_case_t cases[] = {
      {"tq.a", config_location_any, true, "1", false, 1},
      {"tq.b", config_location_any, true, "7", false, 7},
      {"tq.c", config_location_any, true, "12", true, 12},
      {"tq.c", config_location_defaults, true, "1", false, 1},
      {"tq.b", config_location_defaults, true, "1", false, 1},
      {"tq.a", config_location_user, false, "(untouched)", false, -1},
      {"tq.a", config_location_system, false, "(untouched)", false, -1},
      {"tq.none", config_location_any, false, "(untouched)", false, -1},
  };
  for (const read_case_t& c : cases) {
    base::string_t value = "(untouched)";
    // Starts as the opposite of the expected flag, so the check below passes only if the read
    // really stored its answer.
    bool forced = !c.forced;
    int32_t found_at = -1;
    EXPECT_EQ(provider_.get_at(c.location, c.key, value, &forced, &found_at), c.found) << c.key;
    EXPECT_EQ(str(value), c.value) << c.key;
    if (c.found) {
      EXPECT_EQ(forced, c.forced) << c.key;
      EXPECT_EQ(found_at, c.found_at) << c.key;
    }
  }
  base::string_t cleared = "x";
  // Unlike the reads above, this one replaces the caller's old text on a miss.
  EXPECT_FALSE(provider_.get_or_clear("tq.none", cleared));
  EXPECT_EQ(str(cleared), "");
}

TEST_F(provider_test, writes_without_a_writable_layer_change_nothing) {
  counter_t counter;
  provider_.add_listener("tq.*", &counter.callback);
  const std::string before = read_text(user_path());
  // Four ways to be refused: no location, a location without a layer, and two text layers that
  // take no writes. None may reach the listener, the owner or the file.
  EXPECT_FALSE(provider_.set(config_location_none, "tq.a", "2"));
  EXPECT_FALSE(provider_.set(config_location_system, "tq.a", "2"));
  EXPECT_FALSE(provider_.set(config_location_defaults, "tq.a", "2"));
  EXPECT_FALSE(provider_.set(config_location_overrides, "tq.c", "2"));
  EXPECT_EQ(value_of("tq.a"), "1");
  EXPECT_EQ(counter.calls, 0);
  EXPECT_TRUE(owner_.locations.empty());
  EXPECT_EQ(read_text(user_path()), before);
}

TEST_F(provider_test, immediate_set_calls_listeners_only_on_a_change) {
  counter_t counter;
  provider_.add_listener("tq.c", &counter.callback);
  // Hidden by location 12, but the user's value did change.
  ASSERT_TRUE(provider_.set(config_location_user, "tq.c", "7"));
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(value_of("tq.c"), "12");
  EXPECT_EQ(owner_.locations, std::vector<int32_t>{config_location_user});
  EXPECT_EQ(read_text(user_path()), "tq.b=7\ntq.c=7\ntq.ui.theme=dark\n");

  // The bytes cannot tell a rewrite from no write at all, but the inode can, since a save puts a
  // new file in place. Outside a batch an equal value is still saved, yet neither the listener nor
  // the owner hears of it.
  ino_t before = inode_of(user_path());
  ASSERT_TRUE(provider_.set(config_location_user, "tq.c", "7"));
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(owner_.locations.size(), 1u);
  EXPECT_NE(inode_of(user_path()), before);  // written again, same content
  EXPECT_EQ(read_text(user_path()), "tq.b=7\ntq.c=7\ntq.ui.theme=dark\n");
}

TEST_F(provider_test, batches_write_and_notify_once_at_the_outer_end) {
  counter_t counter;
  provider_.add_listener("tq.*", &counter.callback);
  const std::string before = read_text(user_path());
  provider_.begin_batch();
  provider_.begin_batch();
  ASSERT_TRUE(provider_.set(config_location_user, "tq.x", "1"));
  ASSERT_TRUE(provider_.set(config_location_user, "tq.y", "2"));
  ASSERT_TRUE(provider_.set_bool(config_location_user, "tq.z", true));
  EXPECT_EQ(value_of("tq.x"), "1");  // readers see it at once
  // Closes the inner batch only. The depth is still one, so the three values stay in memory and
  // nobody is told.
  provider_.end_batch();
  EXPECT_EQ(read_text(user_path()), before);
  EXPECT_EQ(counter.calls, 0);
  provider_.end_batch();
  // Three changed keys match the one pattern, but they are gathered into a single notification and
  // the callback runs once.
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(read_text(user_path()), "tq.b=7\ntq.ui.theme=dark\ntq.x=1\ntq.y=2\ntq.z=true\n");
  // For a batch the owner is told 13, not the written location 7, and twice here rather than once
  // for each of the three sets.
  EXPECT_EQ(owner_.locations, (std::vector<int32_t>{13, 13}));
  EXPECT_FALSE(provider_.find_layer(config_location_user)->is_dirty());
}

TEST_F(provider_test, unchanged_value_in_a_batch_writes_nothing) {
  counter_t counter;
  provider_.add_listener("tq.*", &counter.callback);
  ino_t before = inode_of(user_path());
  {
    config_batch_t batch(provider_);
    ASSERT_TRUE(provider_.set(config_location_user, "tq.b", "7"));
    // tq.b is already 7, so inside a batch the set succeeds without marking the layer dirty, and
    // the end finds nothing to save. Outside a batch the same set would have replaced the file.
    EXPECT_FALSE(provider_.find_layer(config_location_user)->is_dirty());
  }
  EXPECT_EQ(inode_of(user_path()), before);
  EXPECT_EQ(counter.calls, 0);
}

TEST_F(provider_test, batch_end_keeps_keys_other_processes_wrote) {
  {
    config_batch_t batch(provider_);
    ASSERT_TRUE(provider_.set(config_location_user, "tq.mine", "1"));
    provider_.remove("tq.b");
    // The file changes while the batch holds unsaved edits. The end must apply those edits to the
    // file's present content: tq.mine is added, tq.b goes although the new content has it again,
    // and tq.theirs stays. Saving the layer's older table instead would lose tq.theirs.
    write_text(user_path(), "tq.b=7\ntq.theirs=x\ntq.ui.theme=dark\n");
  }
  EXPECT_EQ(read_text(user_path()), "tq.mine=1\ntq.theirs=x\ntq.ui.theme=dark\n");
  // The other process's key reaches readers through the batch end itself, without a reload.
  EXPECT_EQ(value_of("tq.theirs"), "x");
}

TEST_F(provider_test, failed_batch_end_stays_dirty_and_writes_next_time) {
  const std::string saved = read_text(user_path());
  {
    config_batch_t batch(provider_);
    ASSERT_TRUE(provider_.set(config_location_user, "tq.x", "1"));
    // Grows the file to one byte above the size limit, which makes the save at the end of this
    // scope fail.
    ASSERT_EQ(::truncate(user_path().c_str(), static_cast<off_t>(k_settings_file_max_size + 1)), 0);
  }
  EXPECT_TRUE(provider_.find_layer(config_location_user)->is_dirty());
  write_text(user_path(), saved);
  // An empty batch is enough for a retry: the layer is still dirty, so its end saves tq.x although
  // this batch set nothing.
  provider_.begin_batch();
  provider_.end_batch();
  EXPECT_FALSE(provider_.find_layer(config_location_user)->is_dirty());
  EXPECT_EQ(read_text(user_path()), "tq.b=7\ntq.ui.theme=dark\ntq.x=1\n");
}

TEST_F(provider_test, remove_notifies_even_when_a_lower_layer_holds_an_equal_value) {
  ASSERT_TRUE(provider_.set(config_location_user, "tq.a", "1"));
  // The set above was reported too; clearing the record leaves just the removal to be checked.
  owner_.locations.clear();
  counter_t counter;
  provider_.add_listener("tq.a", &counter.callback);
  EXPECT_TRUE(provider_.remove("tq.a"));
  // A removal counts as a change of the key itself. Readers get "1" before and after, first from
  // the user's file and then from the defaults, and the listener is called all the same.
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(owner_.locations, std::vector<int32_t>{config_location_user});
  EXPECT_EQ(value_of("tq.a"), "1");
  EXPECT_EQ(read_text(user_path()), "tq.b=7\ntq.ui.theme=dark\n");

  // The defaults still hold tq.a but do not give it up, so no layer removes anything and nobody is
  // told.
  EXPECT_FALSE(provider_.remove("tq.a"));
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(owner_.locations.size(), 1u);
}

TEST_F(provider_test, reload_counts_a_vanished_key_only_when_readers_see_a_change) {
  write_text(user_path(), "tq.flag=true\ntq.other=true\n");
  // Brings both keys into the layer before the listeners are added, so that the counters see the
  // second reload alone.
  ASSERT_TRUE(provider_.reload(config_location_user));
  counter_t flag;
  counter_t other;
  provider_.add_listener("tq.flag", &flag.callback);
  provider_.add_listener("tq.other", &other.callback);
  // Another process rewrote the file without both keys.
  write_text(user_path(), "tq.b=7\n");
  ASSERT_TRUE(provider_.reload(config_location_user));
  EXPECT_EQ(flag.calls, 0);   // "true" over "1": readers see no change
  EXPECT_EQ(other.calls, 1);  // "true" over "0"
  // A reload calls listeners but does not report to the owner, unlike a set that changes a value.
  EXPECT_TRUE(owner_.locations.empty());
  EXPECT_FALSE(provider_.reload(config_location_system));
  EXPECT_TRUE(provider_.reload(config_location_any));
}

TEST_F(provider_test, reload_brings_a_key_another_process_added_to_its_listeners) {
  counter_t added;
  counter_t same_as_default;
  counter_t fresh;
  provider_.add_listener("tq.a", &added.callback);
  provider_.add_listener("tq.flag", &same_as_default.callback);
  provider_.add_listener("tq.fresh", &fresh.callback);
  // Another process added keys to the file: the comparison is with the
  // layers below the file, never with the file's own new contents.
  write_text(user_path(), "tq.b=7\ntq.ui.theme=dark\ntq.a=5\ntq.flag=1\ntq.fresh=x\n");
  ASSERT_TRUE(provider_.reload(config_location_user));
  EXPECT_EQ(added.calls, 1);            // "5" over the default "1"
  EXPECT_EQ(same_as_default.calls, 0);  // the default's value: readers see no change
  EXPECT_EQ(fresh.calls, 1);            // nothing below
  EXPECT_EQ(value_of("tq.a"), "5");
  EXPECT_EQ(value_of("tq.fresh"), "x");
}

// The order of the layers outweighs how specific the key is. With the scoped key at location 1
// alone it answers; once tq.p.name exists at location 7, that layer is asked first, lacks the
// scoped key and answers with the general one.
TEST_F(provider_test, scoped_read_lets_a_higher_fallback_win) {
  base::string_t value;
  int32_t found_at = 0;
  ASSERT_TRUE(provider_.get_scoped("tq.p", "s", "name", value, nullptr, &found_at));
  EXPECT_EQ(str(value), "scoped");
  EXPECT_EQ(found_at, 1);
  ASSERT_TRUE(provider_.set(config_location_user, "tq.p.name", "general"));
  ASSERT_TRUE(provider_.get_scoped("tq.p", "s", "name", value, nullptr, &found_at));
  EXPECT_EQ(str(value), "general");
  EXPECT_EQ(found_at, 7);
}

TEST_F(provider_test, each_callback_runs_once_per_notification) {
  counter_t ui;
  counter_t twice;
  counter_t empty_then_removed;
  // Bound to no object or method. A notification that matches its pattern must get past it without
  // trying to call it.
  config_callback_t invalid;
  provider_.add_listener("tq.ui.*", &ui.callback);
  provider_.add_listener("tq.ui.lang", &twice.callback);
  provider_.add_listener("tq.ui.lang.auto", &twice.callback);
  provider_.add_listener("tq.ui.*", &invalid);
  provider_.add_listener("tq.ui.lang", &empty_then_removed.callback);
  provider_.add_listener("tq.ui.lan?", &empty_then_removed.callback);
  // Drops both registrations of this callback, where remove_listener would leave the second one in
  // place.
  provider_.remove_listener_everywhere(&empty_then_removed.callback);
  {
    config_batch_t batch(provider_);
    provider_.set(config_location_user, "tq.ui.lang", "de");
    // Both keys match the pattern of `ui`, and `twice` is registered for each of them, yet one
    // notification calls either callback once.
    provider_.set(config_location_user, "tq.ui.lang.auto", "false");
  }
  EXPECT_EQ(ui.calls, 1);
  EXPECT_EQ(twice.calls, 1);
  EXPECT_EQ(empty_then_removed.calls, 0);

  // What remains is the registration for tq.ui.lang.auto. Setting tq.ui.lang therefore leaves the
  // count at 1, and setting tq.ui.lang.auto takes it to 2.
  provider_.remove_listener(&twice.callback);  // the first registration only
  provider_.set(config_location_user, "tq.ui.lang", "fr");
  EXPECT_EQ(twice.calls, 1);
  provider_.set(config_location_user, "tq.ui.lang.auto", "true");
  EXPECT_EQ(twice.calls, 2);
  EXPECT_EQ(ui.calls, 3);
}

TEST_F(provider_test, callbacks_may_read_and_write_settings) {
  struct echo_t {
    void changed() {
      base::string_t value;
      provider->get("tq.ui.lang", value);
      // Works because callbacks run with no provider lock held; otherwise this nested set would
      // deadlock. It writes a key outside the listener's own pattern, so the callback does not set
      // itself off again.
      provider->set(config_location_user, "tq.ui.echo", value);
    }
    config_provider_t* provider;
    config_callback_t callback{this, &echo_t::changed};
  } echo{&provider_};
  provider_.add_listener("tq.ui.lang", &echo.callback);
  provider_.set(config_location_user, "tq.ui.lang", "nl");
  EXPECT_EQ(value_of("tq.ui.echo"), "nl");
  provider_.remove_listener(&echo.callback);
}

// A callback whose owner another callback of the same change removes (and
// so ends) is not called: its object is gone.
TEST_F(provider_test, a_callback_removed_during_a_notification_is_not_called) {
  struct remover_t {
    void changed() {
      provider->remove_listener(victim);
      victim_gone = true;
    }
    config_provider_t* provider;
    const config_callback_t* victim;
    bool victim_gone = false;
    config_callback_t callback{this, &remover_t::changed};
  };
  counter_t first;
  counter_t second;
  remover_t remover{&provider_, &second.callback};
  // The remover has to be registered ahead of its victim: callbacks run in the order of
  // registration, and a victim called first would already have counted 1.
  provider_.add_listener("tq.a", &remover.callback);
  provider_.add_listener("tq.a", &second.callback);
  provider_.add_listener("tq.a", &first.callback);
  provider_.set(config_location_user, "tq.a", "2");
  EXPECT_TRUE(remover.victim_gone);
  EXPECT_EQ(second.calls, 0);
  // The callback registered after the removed one must still get its call, so a removal in
  // mid-notification may not cut the round short.
  EXPECT_EQ(first.calls, 1);
  provider_.remove_listener(&remover.callback);
  provider_.remove_listener(&first.callback);
}

// A removal on another thread returns only once the callback it removes
// has returned, so its owner may go right after; a callback that removes
// itself does not wait for itself.
TEST_F(provider_test, a_removal_waits_for_the_running_callback) {
  // A callback that can be held open. `inside` tells the test that the call has begun, `may_leave`
  // lets it go on and `left` records that it got to its end; `lock` guards all three.
  struct slow_t {
    explicit slow_t(config_provider_t* owner) : provider(owner) {}
    void changed() {
      std::unique_lock<std::mutex> held(lock);
      inside = true;
      turn.notify_all();
      // Waiting releases the lock, so the test can set `may_leave`. The limit of ten seconds makes
      // a broken handshake fail instead of hanging the run.
      turn.wait_for(held, std::chrono::seconds(10), [&] { return may_leave; });
      left = true;
      if (remove_self) provider->remove_listener(&callback);
    }
    config_provider_t* provider;
    bool remove_self = false;
    std::mutex lock;
    std::condition_variable turn;
    bool inside = false;
    bool may_leave = false;
    bool left = false;
    config_callback_t callback{this, &slow_t::changed};
  } slow(&provider_);
  provider_.add_listener("tq.a", &slow.callback);
  // The callback runs on the thread that sets the value, so the set needs a thread of its own
  // while the callback is held open.
  std::thread setter([&] { provider_.set(config_location_user, "tq.a", "3"); });
  {
    std::unique_lock<std::mutex> held(slow.lock);
    // The removal may start only after the callback is known to be running. Started earlier, it
    // could win the race and there would be no call to wait for.
    ASSERT_TRUE(slow.turn.wait_for(held, std::chrono::seconds(10), [&] { return slow.inside; }));
  }
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    provider_.remove_listener(&slow.callback);
    removed = true;
  });
  // Gives a removal that does not wait the time to return and be noticed. A slow start of the
  // remover thread cannot fail the check, since `removed` then simply stays false.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(removed.load());
  {
    std::lock_guard<std::mutex> held(slow.lock);
    slow.may_leave = true;
    slow.turn.notify_all();
  }
  remover.join();
  setter.join();
  EXPECT_TRUE(removed.load());
  {
    std::lock_guard<std::mutex> held(slow.lock);
    // The removal has returned by now, so the callback must have reached its end.
    EXPECT_TRUE(slow.left);
  }
  // Itself, from inside: no wait.
  slow.remove_self = true;
  provider_.add_listener("tq.a", &slow.callback);
  provider_.set(config_location_user, "tq.a", "4");
  // The callback has already removed itself, so this also shows that removing an unknown callback
  // returns normally.
  provider_.remove_listener(&slow.callback);
}

TEST_F(provider_test, list_keys_gives_each_name_once_from_the_highest_layer) {
  config_pair_list_t pairs = provider_.list_keys("tq.ui.");
  std::map<std::string, std::string> listed;
  for (const config_pair_t& pair : pairs) {
    // emplace reports false for a name already in the map, which catches tq.ui.theme being listed
    // from both the file and the defaults.
    EXPECT_TRUE(listed.emplace(str(pair.name), str(pair.value)).second) << str(pair.name);
  }
  EXPECT_EQ(listed, (std::map<std::string, std::string>{
                        {"lang", "en"}, {"lang.auto", "true"}, {"theme", "dark"}}));
  EXPECT_EQ(str(pairs.front().name), "theme");  // the highest layer's pairs first
}

TEST_F(provider_test, concurrent_writers_and_readers_keep_every_key) {
  constexpr int k_threads = 4;
  constexpr int k_keys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([this, t] {
      for (int k = 0; k < k_keys; ++k) {
        base::string_t key = base::string_t::format("tq.thread%d.key%d", t, k);
        // The threads use separate keys, so no write may replace another. Any save built on stale
        // content would drop somebody's key and lower the final count.
        provider_.set(config_location_user, key, "v");
        base::string_t value;
        provider_.get(key, value);
        provider_.list_keys("tq.thread");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Reads the file through a fresh layer, so the count of 4 * 25 = 100 covers what reached the
  // disk and not merely the provider's memory.
  config_file_layer_t check(text(user_path()), true);
  config_changed_keys_t changed;
  config_presence_t presence;
  ASSERT_TRUE(check.load(changed, presence));
  config_pair_list_t pairs;
  EXPECT_EQ(check.list("tq.thread", pairs), static_cast<uint32_t>(k_threads * k_keys));
}

// Reports its own destruction through a flag owned by the test. The flag must outlive the layer,
// which is why the test declares its flags outside the provider's scope.
class tracked_layer_t : public config_text_layer_t {
 public:
  tracked_layer_t(bool* destroyed, const char* content)
      : config_text_layer_t(content,
                            static_cast<uint32_t>(std::char_traits<char>::length(content))),
        destroyed_(destroyed) {}
  ~tracked_layer_t() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(provider, a_second_layer_at_an_occupied_location_is_dropped) {
  bool first_gone = false;
  bool second_gone = false;
  {
    config_provider_t provider;
    EXPECT_TRUE(provider.add_layer(1, std::make_unique<tracked_layer_t>(&first_gone, "tq.a=1")));
    EXPECT_FALSE(provider.add_layer(1, std::make_unique<tracked_layer_t>(&second_gone, "tq.a=2")));
    EXPECT_TRUE(second_gone);
    EXPECT_FALSE(first_gone);
    base::string_t value;
    ASSERT_TRUE(provider.get("tq.a", value));
    EXPECT_EQ(str(value), "1");
    // Adding a layer also ties it to its provider; the refused second layer has not disturbed
    // that.
    EXPECT_EQ(provider.find_layer(1)->provider(), &provider);
  }
  EXPECT_TRUE(first_gone);
}

TEST(provider, values_compare_with_boolean_spellings) {
  struct equal_case_t {
    const char* a;
    const char* b;
    bool equal;
  };
  // Only the exact lower-case words pair with the digits: "TRUE" does not equal "1", "t" does not
  // equal "true", and an empty text is not "0".
  const equal_case_t cases[] = {
      {"x", "x", true},     {"true", "1", true},  {"1", "true", true},   {"false", "0", true},
      {"0", "false", true}, {"true", "t", false}, {"false", "1", false}, {"TRUE", "1", false},
      {"", "", true},       {"0", "", false},
  };
  for (const equal_case_t& c : cases) {
    EXPECT_EQ(config_values_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace

}  // namespace config
