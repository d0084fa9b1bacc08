/*
 * Checks the disk cache against real files in a temporary directory, from the choice of directory
 * to the bytes of an entry and the forwarding of the shared kind. Expected files are built by
 * helpers that repeat the format independently of the cache, so reader and writer cannot drift
 * together unnoticed. Most tests make a cache, open an entry and then look at, damage or remove
 * its file behind the cache's back. That works because an entry keeps no value in memory and goes
 * to the disk on every read.
 */
#include "app/objects/disk_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/store/config_test_util.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/core/runtime.h"

namespace {

using app::disk_cache_dirs_t;
using app::disk_cache_t;
using config_test::read_text;
using config_test::write_text;

std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  // The lowest byte comes first: 0x04030201 becomes 01 02 03 04 on any host.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string entry_file(const std::string& payload) {
  // The seed is written out again rather than shared with the cache, so a changed seed there,
  // which would make existing files unreadable, fails these tests.
  return le32(XXH32(payload.data(), payload.size(), 19)) + payload;
}

base::auto_blob_t blob(const std::string& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string as_text(const base::auto_blob_t& value) {
  // The size is passed along, so zero bytes inside a value survive the conversion.
  return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code given, a directory that cannot be opened yields an empty list instead of
  // an exception.
  for (const auto& item : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(item.path().filename().string());
  }
  return names;
}

class disk_cache_test : public ::testing::Test {
 protected:
  disk_cache_dirs_t dirs() const {
    // Neither directory is created here; making the cache directory with its missing parents is
    // left to the cache under test.
    return disk_cache_dirs_t{base::string_t((dir_ / "user").c_str()),
                             base::string_t((dir_ / "system").c_str())};
  }
  base::auto_acquire_t<disk_cache_t> make(int32_t kind, bool shared = false,
                                          bool* prepared = nullptr) {
    return base::auto_acquire_t<disk_cache_t>(new disk_cache_t(kind, shared, dirs(), prepared));
  }
  std::string cache_dir() const { return dir_ / "user/cache"; }

  config_test::temp_dir_t dir_;
};

TEST_F(disk_cache_test, directories_follow_kind_and_shared_flag) {
  const struct {
    int32_t kind;
    bool shared;
    const char* directory;  // below the test directory; null: unusable
  } cases[] = {
      {0, false, "user/cache"},        {0, true, "user/cache"}, {1, true, "system/cache"},
      {1, false, "user/global_cache"}, {2, false, nullptr},     {-1, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.shared);
    // Starts as the opposite of the expected answer, so a constructor that never wrote the flag
    // would fail the check.
    bool prepared = !c.directory;
    base::auto_acquire_t<disk_cache_t> cache = make(c.kind, c.shared, &prepared);
    EXPECT_EQ(prepared, c.directory != nullptr);
    if (c.directory != nullptr) {
      EXPECT_EQ(std::string(cache->directory().c_str()), dir_ / c.directory);
      EXPECT_EQ(config_test::mode_of(dir_ / c.directory), 0700u);
      // For {0, true} this also shows that the shared flag does not change how a user cache
      // answers its own kind.
      EXPECT_TRUE(cache->cache_open(c.kind, "k"));
    } else {
      EXPECT_TRUE(cache->directory().empty());
      EXPECT_FALSE(cache->cache_open(c.kind, "k"));
    }
  }
  // A missing data directory leaves the cache unusable.
  bool prepared = true;
  // Empty paths give no directory, and the flag, true until now, has to be turned to false.
  disk_cache_t none(0, false, disk_cache_dirs_t{}, &prepared);
  EXPECT_FALSE(prepared);
}

TEST_F(disk_cache_test, the_file_is_a_little_endian_checksum_then_the_payload) {
  base::auto_acquire_t<disk_cache_t> cache = make(0);
  spine::cache_ref_t entry = cache->cache_open(0, "device.id");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->cache_get_type(), 0);
  EXPECT_STREQ(entry->cache_get_name().c_str(), "device.id");
  // The explicit length of 11 keeps the zero byte and what follows it: 5 + 1 + 5. Code that
  // treated values as C strings would stop after "hello".
  const std::string payload("hello\0world", 11);
  ASSERT_TRUE(entry->cache_write(blob(payload)));
  const std::string path = cache_dir() + "/device.id.cache";
  EXPECT_EQ(read_text(path), entry_file(payload));
  EXPECT_EQ(config_test::mode_of(path), 0600u);
  EXPECT_EQ(as_text(entry->cache_read()), payload);
  // Written by hand, read by the cache.
  write_text(path, entry_file("by hand"));
  EXPECT_EQ(as_text(entry->cache_read()), "by hand");
}

TEST_F(disk_cache_test, short_damaged_or_oversized_files_read_as_absent) {
  base::auto_acquire_t<disk_cache_t> cache = make(0);
  spine::cache_ref_t entry = cache->cache_open(0, "k");
  const std::string path = cache_dir() + "/k.cache";

  // No file at all, and a directory in its place.
  EXPECT_FALSE(entry->cache_read().is_valid());
  // Something does exist at the path now, so this goes past the plain "no such file" case; a
  // directory must still read as absent rather than as an empty value.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(entry->cache_read().is_valid());
  ASSERT_EQ(::rmdir(path.c_str()), 0);

  // An empty payload is a present value; fewer than four bytes are not.
  write_text(path, entry_file(""));
  // The file is exactly four bytes long, the smallest that can be accepted: 4 - 4 leaves a payload
  // of size 0, and its checksum still has to match.
  base::auto_blob_t empty = entry->cache_read();
  EXPECT_TRUE(empty.is_valid());
  EXPECT_EQ(empty.size(), 0u);
  // Zero and three bytes lie on the refused side of the four-byte limit; both fail while the
  // checksum is being read.
  for (const std::string& cut : {std::string(), std::string("\x01\x02\x03", 3)}) {
    write_text(path, cut);
    EXPECT_FALSE(entry->cache_read().is_valid()) << cut.size();
  }

  // Any flipped byte, in the checksum or the payload.
  const std::string good = entry_file("payload bytes");
  // The file has 4 + 13 = 17 bytes. Flips at 0 to 3 alter the stored checksum, flips at 4 to 16
  // alter the payload and so the computed one; either way the two no longer match.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    write_text(path, bad);
    EXPECT_FALSE(entry->cache_read().is_valid()) << "byte " << i;
  }
  // A missing last byte, one byte too many.
  write_text(path, good.substr(0, good.size() - 1));
  EXPECT_FALSE(entry->cache_read().is_valid());
  // No length is stored in the file, so an added or lost byte shows only through the checksum of
  // the changed payload.
  write_text(path, good + "x");
  EXPECT_FALSE(entry->cache_read().is_valid());

  // Larger than a value may be: not read at all (the file is sparse).
  write_text(path, good);
  // The payload would be one byte over the limit. truncate fills the gap with zeros, and the size
  // test turns the file away before the payload is read or hashed.
  ASSERT_EQ(::truncate(path.c_str(), 4 + app::disk_cache_entry_t::max_payload + 1), 0);
  EXPECT_FALSE(entry->cache_read().is_valid());
}

TEST_F(disk_cache_test, removing_writing_shorter_and_failing) {
  base::auto_acquire_t<disk_cache_t> cache = make(0);
  spine::cache_ref_t entry = cache->cache_open(0, "k");
  const std::string path = cache_dir() + "/k.cache";

  // A shorter value replaces a longer one whole: no old tail stays.
  ASSERT_TRUE(entry->cache_write(blob(std::string(1000, 'L'))));
  // The file shrinks from 1004 bytes to 9. Overwriting in place without cutting would leave old
  // bytes behind and break the checksum.
  ASSERT_TRUE(entry->cache_write(blob("short")));
  EXPECT_EQ(as_text(entry->cache_read()), "short");
  // The entry is the only name left, so the temporary file of each replacement is gone as well.
  EXPECT_EQ(names_in(cache_dir()), std::vector<std::string>{"k.cache"});

  // A value without storage removes the entry; so does clearing.
  EXPECT_TRUE(entry->cache_write(base::auto_blob_t()));
  EXPECT_FALSE(config_test::exists(path));
  // Unlike auto_blob_t(), a blob made from an empty string is valid, so this writes an entry
  // instead of removing one.
  EXPECT_TRUE(entry->cache_write(blob("")));
  EXPECT_TRUE(entry->cache_read().is_valid());
  EXPECT_TRUE(entry->cache_clear());
  EXPECT_FALSE(config_test::exists(path));
  // The file is already gone; clearing an absent entry still counts as success.
  EXPECT_TRUE(entry->cache_clear());

  // A write that fails is reported, and the old value is gone with it.
  ASSERT_TRUE(entry->cache_write(blob("old")));
  // The size is refused before any file is written, yet the old entry must go too: otherwise a
  // reader would take "old" for the current value.
  EXPECT_FALSE(entry->cache_write(base::auto_blob_t(app::disk_cache_entry_t::max_payload + 1)));
  EXPECT_FALSE(entry->cache_read().is_valid());
  ASSERT_TRUE(entry->cache_write(blob("old")));
  // Without its directory the replacement cannot be created, and an entry does not make the
  // directory again, since only the cache's constructor does. This reaches the failure inside the
  // file write, not the size check.
  std::filesystem::remove_all(cache_dir());
  EXPECT_FALSE(entry->cache_write(blob("new")));
  EXPECT_FALSE(entry->cache_read().is_valid());
}

TEST_F(disk_cache_test, keys_that_could_leave_the_directory_are_refused) {
  base::auto_acquire_t<disk_cache_t> cache = make(0);
  // The list has parent steps, separators and control characters, with 0x7f as the one control
  // character above the printable range. "a..b" could not leave the directory but falls under the
  // same plain rule.
  for (const char* key : {"../escape", "..", "a..b", "a/b", "/abs", "line\nbreak", "tab\there",
                          "del\x7f", "\x1b[0m"}) {
    EXPECT_FALSE(cache->cache_open(0, key)) << key;
  }
  // Single dots, also leading ones, spaces and bytes above 0x7f are allowed. The last key is UTF-8
  // and would be refused if its bytes were compared as signed characters.
  for (const char* key : {"a.b", "device-id_1", "with space", ".hidden", "\xc3\xa9t\xc3\xa9"}) {
    spine::cache_ref_t entry = cache->cache_open(0, key);
    ASSERT_TRUE(entry) << key;
    EXPECT_TRUE(entry->cache_write(blob("v")));
  }
  // Every file stayed inside the directory.
  EXPECT_EQ(names_in(cache_dir()).size(), 5u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"user"});
}

TEST_F(disk_cache_test, opening_hands_out_one_entry_per_key) {
  base::auto_acquire_t<disk_cache_t> shared = make(1, true);
  spine::cache_ref_t first = shared->cache_open(1, "k");
  EXPECT_TRUE(first);
  // The references compare equal only if both point to the same object, so a second open must find
  // the first entry in the list.
  EXPECT_EQ(first, shared->cache_open(1, "k"));
  EXPECT_NE(first, shared->cache_open(1, "other"));
  EXPECT_FALSE(shared->cache_open(0, "k"));  // no user cache behind the shared one
  base::auto_acquire_t<disk_cache_t> user = make(0);
  spine::cache_ref_t odd = user->cache_open(7, "k");  // answered by this cache
  ASSERT_TRUE(odd);
  // The entry reports the cache's own kind, not the 7 that was asked for.
  EXPECT_EQ(odd->cache_get_type(), 0);
}

TEST_F(disk_cache_test, interfaces_answer_their_own_ids_and_the_base_id) {
  base::auto_acquire_t<disk_cache_t> cache = make(0);
  spine::cache_ref_t entry = cache->cache_open(0, "k");
  for (const quiver::guid_t& id :
       {spine::i_cache_service_t::interface_id, quiver::base_interface_id}) {
    const quiver::unknown_ref_t found =
        quiver::adopt<quiver::i_unknown_t>(cache->query_interface(id));
    // Both ids must lead to one address. Comparing as void* looks at the raw addresses, with no
    // conversion between interface types to hide a difference.
    EXPECT_EQ(static_cast<void*>(found.get()),
              static_cast<void*>(static_cast<spine::i_cache_service_t*>(cache.get())));
  }
  // Service and entry are separate objects, so neither may answer for the other's interface.
  EXPECT_FALSE(quiver::query<spine::i_cache_t>(cache.get()));
  EXPECT_TRUE(quiver::query<spine::i_cache_t>(entry.get()));
  EXPECT_FALSE(quiver::query<spine::i_cache_service_t>(entry.get()));
}

TEST_F(disk_cache_test, the_shared_kind_is_forwarded_through_the_runtime) {
  base::auto_acquire_t<disk_cache_t> user = make(0);
  EXPECT_FALSE(user->cache_open(1, "k"));  // no runtime
  // From here to the end of the test the thread has a runtime, so the next lookup fails for lack
  // of a published cache and no longer for lack of a runtime.
  quiver::runtime_scope_t scope;
  EXPECT_FALSE(user->cache_open(1, "k"));  // nothing published

  base::auto_acquire_t<disk_cache_t> shared = make(1, true);
  const quiver::guid_t& id = spine::i_cache_service_t::interface_id;
  const auto inproc = quiver::query<quiver_impl::i_inproc_object_storage_t>(
      scope.runtime()->get_inproc_object_storage().get());
  ASSERT_TRUE(inproc);
  // Published by hand in the in-process storage alone, which is enough because the search asks
  // that storage first and stops at the first hit.
  ASSERT_TRUE(inproc->set_object(id, id, static_cast<spine::i_cache_service_t*>(shared.get())));
  spine::cache_ref_t forwarded = user->cache_open(1, "k");
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->cache_get_type(), 1);
  // The user cache returns the shared cache's own entry object without wrapping it or keeping one
  // of its own.
  EXPECT_EQ(forwarded, shared->cache_open(1, "k"));
  EXPECT_TRUE(forwarded->cache_write(blob("v")));
  EXPECT_TRUE(config_test::exists(dir_ / "system/cache/k.cache"));
  // The global cache asked for its own type by another name gives its own entry.
  spine::cache_ref_t odd = shared->cache_open(5, "k");
  EXPECT_EQ(odd, forwarded);
  EXPECT_TRUE(inproc->unset_object(id));
  // The user cache looks the global one up on each open and does not remember it, so withdrawing
  // takes effect at once, even though the shared cache itself is still alive.
  EXPECT_FALSE(user->cache_open(1, "k"));
}

TEST_F(disk_cache_test, the_directory_and_its_entries_are_the_owners_alone) {
  // The directory exists beforehand with mode 0755, so the constructor has to tighten it; creating
  // a new one would not exercise that step.
  std::filesystem::create_directories(dir_ / "system/cache");
  ::chmod((dir_ / "system/cache").c_str(), 0755);
  base::auto_acquire_t<disk_cache_t> shared = make(1, true);
  ASSERT_FALSE(shared->directory().empty());
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "system/cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(shared->cache_open(1, "device-id")->cache_write(blob("secret")));
  ASSERT_EQ(::stat((dir_ / "system/cache/device-id.cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A directory that is not a directory of this user is not used.
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::filesystem::create_directories(dir_ / "user");
  // The link's target is a real directory owned by this user, so only a check that looks at the
  // link itself can refuse it.
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "user/cache");
  bool prepared = true;
  base::auto_acquire_t<disk_cache_t> linked = make(0, false, &prepared);
  EXPECT_FALSE(prepared);
  EXPECT_FALSE(linked->cache_open(0, "k"));
}

}  // namespace
