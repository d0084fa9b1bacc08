#include "config/store/file_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/settings_file.h"

namespace config {

namespace {

using config_test::as_map;
using config_test::inode_of;
using config_test::read_text;
using config_test::str;
using config_test::text;
using config_test::write_text;
using entries_t = std::map<std::string, std::string>;

std::vector<std::string> keys_of(const config_changed_keys_t& keys) {
  std::vector<std::string> out;
  for (const base::string_t& key : keys) out.push_back(str(key));
  return out;
}

class file_layer_test : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "user.conf"; }
  std::unique_ptr<config_file_layer_t> make_layer(bool read_only = false) {
    return std::make_unique<config_file_layer_t>(text(path()), read_only);
  }
  static bool load(config_file_layer_t& layer) {
    config_changed_keys_t changed;
    config_presence_t presence;
    return layer.load(changed, presence);
  }
  static entries_t entries(config_file_layer_t& layer) {
    config_table_t table;
    return as_map(layer.entries(table));
  }

  void TearDown() override {
    config_test::forget_file_mutex(path());
    config_test::forget_file_mutex(dir_ / "sub/user.conf");
  }

  config_test::temp_dir_t dir_;
};

TEST_F(file_layer_test, first_load_creates_an_empty_owner_only_file) {
  auto layer = make_layer();
  EXPECT_FALSE(config_test::exists(path()));
  ASSERT_TRUE(load(*layer));
  EXPECT_TRUE(layer->is_loaded());
  EXPECT_EQ(read_text(path()), "");
  EXPECT_EQ(config_test::mode_of(path()), 0600u);
}

TEST_F(file_layer_test, load_reports_changed_appeared_and_vanished_keys) {
  write_text(path(), "tq.same=1\ntq.changed=old\ntq.vanishing=v\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  write_text(path(), "tq.same=1\ntq.changed=new\ntq.appeared=a\n");
  config_changed_keys_t changed;
  config_presence_t presence;
  ASSERT_TRUE(layer->load(changed, presence));
  EXPECT_EQ(keys_of(changed), std::vector<std::string>{"tq.changed"});
  EXPECT_EQ(as_map(presence), (entries_t{{"tq.appeared", "a"}, {"tq.vanishing", "v"}}));
  EXPECT_EQ(entries(*layer),
            (entries_t{{"tq.same", "1"}, {"tq.changed", "new"}, {"tq.appeared", "a"}}));
}

TEST_F(file_layer_test, set_outside_a_batch_writes_at_once) {
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  bool changed = false;
  ASSERT_TRUE(layer->set("tq.b", "2", changed));
  EXPECT_TRUE(changed);
  ASSERT_TRUE(layer->set("tq.a", "one\ttab", changed));
  EXPECT_EQ(read_text(path()), "tq.a=one\\ttab\ntq.b=2\n");
  EXPECT_FALSE(layer->is_dirty());
  base::string_t value;
  ASSERT_TRUE(layer->get("tq.a", value));
  EXPECT_EQ(str(value), "one\ttab");
}

TEST_F(file_layer_test, unchanged_set_writes_nothing_but_set_tracked_writes_again) {
  write_text(path(), "tq.a=1\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  ino_t before = inode_of(path());
  bool changed = true;
  ASSERT_TRUE(layer->set("tq.a", "1", changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(inode_of(path()), before);

  config_changed_keys_t keys;
  config_presence_t presence;
  ASSERT_TRUE(layer->set_tracked("tq.a", "1", keys, presence, changed));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(keys.empty());
  EXPECT_NE(inode_of(path()), before);  // renamed over: written again
  EXPECT_EQ(read_text(path()), "tq.a=1\n");
}

TEST_F(file_layer_test, tracked_writes_keep_and_report_keys_of_other_writers) {
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  bool changed = false;
  ASSERT_TRUE(layer->set("tq.mine", "1", changed));
  // Another process adds a key and changes ours.
  write_text(path(), "tq.mine=2\ntq.theirs=x\n");
  config_changed_keys_t keys;
  config_presence_t presence;
  ASSERT_TRUE(layer->set_tracked("tq.new", "n", keys, presence, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(keys_of(keys), (std::vector<std::string>{"tq.mine", "tq.new"}));
  EXPECT_EQ(as_map(presence), (entries_t{{"tq.theirs", "x"}}));
  EXPECT_EQ(read_text(path()), "tq.mine=2\ntq.new=n\ntq.theirs=x\n");

  keys.clear();
  presence.clear();
  write_text(path(), "tq.mine=2\ntq.new=n\ntq.theirs=x\ntq.late=l\n");
  ASSERT_TRUE(layer->remove_tracked("tq.mine", keys, presence));
  EXPECT_EQ(keys_of(keys), std::vector<std::string>{"tq.mine"});
  EXPECT_EQ(read_text(path()), "tq.late=l\ntq.new=n\ntq.theirs=x\n");
}

TEST_F(file_layer_test, immediate_set_keeps_keys_written_since_the_load) {
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  write_text(path(), "tq.theirs=x\n");
  bool changed = false;
  ASSERT_TRUE(layer->set("tq.mine", "1", changed));
  bool removed = layer->remove("tq.mine");
  EXPECT_TRUE(removed);
  ASSERT_TRUE(layer->set("tq.other", "2", changed));
  EXPECT_EQ(read_text(path()), "tq.other=2\ntq.theirs=x\n");
}

TEST_F(file_layer_test, removing_the_last_key_truncates_the_file) {
  write_text(path(), "tq.a=1\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  config_changed_keys_t keys;
  config_presence_t presence;
  EXPECT_TRUE(layer->remove_tracked("tq.a", keys, presence));
  EXPECT_EQ(read_text(path()), "");
  EXPECT_FALSE(config_test::exists(path() + ".new"));
  EXPECT_FALSE(layer->remove_tracked("tq.a", keys, presence));
}

TEST_F(file_layer_test, duplicate_keys_collapse_to_the_later_line) {
  write_text(path(), "tq.a=1\ntq.a=2\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  bool changed = false;
  ASSERT_TRUE(layer->set("tq.b", "x", changed));
  EXPECT_EQ(read_text(path()), "tq.a=2\ntq.b=x\n");
}

TEST_F(file_layer_test, read_only_layer_refuses_every_write) {
  write_text(path(), "tq.a=1\n");
  auto layer = make_layer(true);
  ASSERT_TRUE(load(*layer));
  bool changed = true;
  EXPECT_FALSE(layer->set("tq.a", "2", changed));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(layer->remove("tq.a"));
  config_changed_keys_t keys;
  config_presence_t presence;
  EXPECT_FALSE(layer->set_tracked("tq.a", "2", keys, presence, changed));
  EXPECT_FALSE(layer->remove_tracked("tq.a", keys, presence));
  EXPECT_TRUE(layer->is_read_only());
  EXPECT_EQ(read_text(path()), "tq.a=1\n");
}

TEST_F(file_layer_test, keys_that_could_break_the_file_are_refused) {
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  const std::vector<std::string> refused = {"tq.a\nb",     "tq.a\rb", "tq.a=b", "tq.a#b", "tq.a b",
                                            "tq.\xc3\xa4", "xx.a",    "tq",     "tq.",    "",
                                            "tq.a/b",      "#tq.a",   "tq.a\\n"};
  for (const std::string& key : refused) {
    bool changed = true;
    config_changed_keys_t keys;
    config_presence_t presence;
    EXPECT_FALSE(layer->set(text(key), "v", changed)) << key;
    EXPECT_FALSE(changed) << key;
    EXPECT_FALSE(layer->set_tracked(text(key), "v", keys, presence, changed)) << key;
  }
  EXPECT_EQ(read_text(path()), "");
  bool changed = false;
  EXPECT_TRUE(layer->set("tq.ok-key_1.x", "a\nb=c\n#d", changed));
  EXPECT_EQ(read_text(path()), "tq.ok-key_1.x=a\\nb=c\\n#d\n");
  // Upper-case letters are harmless (profile ids are upper-case hex).
  EXPECT_TRUE(layer->set("tq.p.define.A1F", "x", changed));
}

TEST_F(file_layer_test, failed_reread_aborts_the_write) {
  write_text(path(), "tq.a=1\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  // The file grows past what can be read: writing now would drop its keys.
  ASSERT_EQ(::truncate(path().c_str(), static_cast<off_t>(k_settings_file_max_size + 1)), 0);
  ino_t before = inode_of(path());
  config_changed_keys_t keys;
  config_presence_t presence;
  bool changed = false;
  EXPECT_FALSE(layer->set_tracked("tq.b", "2", keys, presence, changed));
  EXPECT_TRUE(changed);  // held in memory until the next load
  base::string_t value;
  EXPECT_TRUE(layer->get("tq.b", value));
  EXPECT_TRUE(layer->set("tq.c", "3", changed));
  EXPECT_TRUE(layer->is_dirty());
  layer->remove_tracked("tq.a", keys, presence);
  EXPECT_EQ(inode_of(path()), before);
  struct stat info;
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), k_settings_file_max_size + 1);
}

TEST_F(file_layer_test, tracked_write_supersedes_a_change_left_by_a_failed_save) {
  write_text(path(), "tq.a=0\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  const std::string saved = read_text(path());
  ASSERT_EQ(::truncate(path().c_str(), static_cast<off_t>(k_settings_file_max_size + 1)), 0);
  bool changed = false;
  ASSERT_TRUE(layer->set("tq.a", "old", changed));  // the save fails: left pending
  EXPECT_TRUE(layer->is_dirty());
  write_text(path(), saved);
  config_changed_keys_t keys;
  config_presence_t presence;
  ASSERT_TRUE(layer->set_tracked("tq.a", "new", keys, presence, changed));
  EXPECT_FALSE(layer->is_dirty());
  layer->commit(keys, presence);
  EXPECT_EQ(read_text(path()), "tq.a=new\n");
}

TEST_F(file_layer_test, unreadable_file_is_never_overwritten_by_save) {
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0700), 0);
  const std::string sub_path = dir_ / "sub/user.conf";
  write_text(sub_path, "tq.a=1\n");
  ASSERT_EQ(::truncate(sub_path.c_str(), static_cast<off_t>(k_settings_file_max_size + 1)), 0);
  config_file_layer_t layer(text(sub_path), false);
  EXPECT_FALSE(load(layer));
  EXPECT_FALSE(layer.is_loaded());
  bool changed = false;
  EXPECT_TRUE(layer.set("tq.b", "2", changed));
  EXPECT_TRUE(layer.is_dirty());  // refused: stays dirty for a later try
  struct stat info;
  ASSERT_EQ(::stat(sub_path.c_str(), &info), 0);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), k_settings_file_max_size + 1);
}

TEST_F(file_layer_test, world_writable_directory_is_not_used) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  auto layer = make_layer();
  EXPECT_FALSE(load(*layer));
  EXPECT_FALSE(config_test::exists(path()));
  ::chmod(dir_.path().c_str(), 0700);
}

TEST_F(file_layer_test, list_and_entries_see_the_table) {
  write_text(path(), "tq.ui.a=1\ntq.ui.b=2\ntq.x=3\n");
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  config_pair_list_t pairs;
  pairs.push_back(config_pair_t{"a", "held"});
  EXPECT_EQ(layer->list("tq.ui.", pairs), 2u);
  std::map<std::string, std::string> listed;
  for (const config_pair_t& pair : pairs) listed[str(pair.name)] = str(pair.value);
  EXPECT_EQ(listed, (entries_t{{"a", "held"}, {"b", "2"}}));
  EXPECT_EQ(layer->list("", pairs), 3u);
}

// Children write their own keys into one file at the same moment; every
// key of both must survive.
TEST_F(file_layer_test, secret_keys_stay_in_the_file_only) {
  write_text(path(), "tq.a=1\ntq.tqnet.pkey=PEM\\nTEXT\n");
  ::chmod(path().c_str(), 0644);
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  // Never held by the layer, so no reader of the store sees it.
  base::string_t value;
  EXPECT_FALSE(layer->get("tq.tqnet.pkey", value));
  EXPECT_FALSE(layer->contains("tq.tqnet.pkey"));
  EXPECT_EQ(entries(*layer), (entries_t{{"tq.a", "1"}}));
  config_pair_list_t pairs;
  EXPECT_EQ(layer->list("tq.tqnet", pairs), 0u);
  bool changed = false;
  EXPECT_FALSE(layer->set("tq.tqnet.pkey", "other", changed));

  // Every form of write keeps it in the file.
  config_changed_keys_t keys;
  config_presence_t presence;
  ASSERT_TRUE(layer->set("tq.b", "2", changed));
  ASSERT_TRUE(layer->set_tracked("tq.c", "3", keys, presence, changed));
  layer->remove_tracked("tq.c", keys, presence);
  layer->commit(keys, presence);
  EXPECT_EQ(read_text(path()), "tq.a=1\ntq.b=2\ntq.tqnet.pkey=PEM\\nTEXT\n");

  // Read on demand; a file others could read is made owner-only.
  const uint32_t me = static_cast<uint32_t>(::geteuid());
  ASSERT_TRUE(layer->read_secret("tq.tqnet.pkey", value, me));
  EXPECT_EQ(str(value), "PEM\nTEXT");
  EXPECT_EQ(config_test::mode_of(path()), 0600u);
  EXPECT_FALSE(layer->read_secret("tq.tqnet.pkey", value, me + 1));
  EXPECT_FALSE(layer->read_secret("tq.a.missing", value, me));

  ASSERT_TRUE(layer->write_secret("tq.tqnet.pkey", "new"));
  EXPECT_FALSE(layer->write_secret("tq.a", "not secret"));
  ASSERT_TRUE(layer->read_secret("tq.tqnet.pkey", value, me));
  EXPECT_EQ(str(value), "new");
  EXPECT_EQ(read_text(path()), "tq.a=1\ntq.b=2\ntq.tqnet.pkey=new\n");
  EXPECT_FALSE(layer->get("tq.tqnet.pkey", value));
}

TEST_F(file_layer_test, two_processes_writing_at_once_keep_every_key) {
  constexpr int k_children = 2;
  constexpr int k_keys = 40;
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  pid_t children[k_children];
  for (int c = 0; c < k_children; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      struct pollfd wait_for_go = {go[0], POLLIN, 0};
      if (::poll(&wait_for_go, 1, 10000) != 1 || ::read(go[0], &byte, 1) < 0) ::_exit(3);
      config_provider_t provider;
      provider.add_layer(7, std::make_unique<config_file_layer_t>(text(path()), false));
      auto* layer = static_cast<config_file_layer_t*>(provider.find_layer(7));
      if (!layer->is_loaded()) ::_exit(4);
      for (int k = 0; k < k_keys; ++k) {
        base::string_t key = base::string_t::format("tq.child%d.key%d", c, k);
        // Every form of write: tracked, plain and at the end of a batch.
        bool ok = true;
        bool changed = false;
        config_changed_keys_t keys;
        config_presence_t presence;
        if (k % 3 == 0) {
          ok = layer->set_tracked(key, "v", keys, presence, changed);
        } else if (k % 3 == 1) {
          ok = layer->set(key, "v", changed);
        } else {
          config_batch_t batch(provider);
          ok = provider.set(7, key, "v");
        }
        if (!ok) ::_exit(5);
      }
      if (layer->is_dirty()) ::_exit(6);
      ::_exit(0);
    }
    children[c] = pid;
  }
  ::close(go[0]);
  ASSERT_EQ(::close(go[1]), 0);  // end of file releases every child at once
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto layer = make_layer();
  ASSERT_TRUE(load(*layer));
  entries_t all = entries(*layer);
  EXPECT_EQ(all.size(), static_cast<size_t>(k_children * k_keys));
}

}  // namespace

}  // namespace config
