#include "filetransfer/entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/files/temp_dir_test_util.h"
#include "filetransfer/file_op.h"
#include "filetransfer/progress_item.h"
#include "filetransfer/record_test_util.h"

namespace app {
namespace {

void write_file(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

TEST(entries, filled_from_real_files_give_attributes_and_mode) {
  base::test::temp_dir_t root;
  write_file(root / "plain.txt", 5);
  ::chmod((root / "plain.txt").c_str(), 0644);
  ::mkdir((root / "folder").c_str(), 0750);
  write_file(root / ".hidden", 1);
  write_file(root / "setuid", 3);
  ::chmod((root / "setuid").c_str(), 04755);
  ASSERT_EQ(::symlink("folder", (root / "link").c_str()), 0);

  struct case_t {
    const char* name;
    std::uint32_t set;
    std::uint32_t clear;
    std::int32_t mode;
  };
  const case_t cases[] = {
      {"plain.txt", 0x800000, 0x2 | 0x10 | 0x40 | 0x800, 0644},
      {"folder", 0x2 | 0x800000, 0x10 | 0x40, 0750},
      {".hidden", 0x10, 0x2, -2},
      {"setuid", 0x800 | 0x800000, 0x2, 0755},
      {"link", 0x2 | 0x40, 0x10, -2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    file_info_t entry = entry_from_dir_entry(root.path().c_str(), c.name);
    EXPECT_EQ(entry.mask & 0x77, 0x77u);
    EXPECT_EQ(entry.attributes & c.set, c.set);
    EXPECT_EQ(entry.attributes & c.clear, 0u);
    if (c.mode != -2) {
      EXPECT_EQ(entry.unix_mode(), c.mode);
    }
    file_info_t by_path(c.name);
    ASSERT_EQ(fill_from_path(by_path, (root / c.name).c_str()), 0);
    EXPECT_EQ(by_path.attributes, entry.attributes);
  }
  // A listed folder has no size; one filled by path carries the folder record's size.
  const file_info_t listed = entry_from_dir_entry(root.path().c_str(), "folder");
  EXPECT_EQ(listed.mask & file_info_t::mask_size, 0u);
  file_info_t folder("folder");
  ASSERT_EQ(fill_from_path(folder, (root / "folder").c_str()), 0);
  EXPECT_NE(folder.size, 0u);
  EXPECT_NE(folder.mask & file_info_t::mask_size, 0u);
  const file_info_t plain = entry_from_dir_entry(root.path().c_str(), "plain.txt");
  EXPECT_EQ(plain.size, 5u);
  EXPECT_NE(plain.mask & file_info_t::mask_size, 0u);
  EXPECT_NE(plain.modified, 0u);
}

TEST(entries, unwritable_and_missing) {
  base::test::temp_dir_t root;
  write_file(root / "locked", 1);
  ::chmod((root / "locked").c_str(), 0444);
  file_info_t locked("locked");
  ASSERT_EQ(fill_from_path(locked, (root / "locked").c_str()), 0);
  // Root may write anything; the bit follows what access says.
  const bool writable = ::access((root / "locked").c_str(), W_OK) == 0;
  EXPECT_EQ((locked.attributes & file_info_t::attribute_read_only) != 0, !writable);

  file_info_t missing("gone");
  missing.attributes = 7;
  EXPECT_EQ(fill_from_path(missing, (root / "gone").c_str()), 3);
  EXPECT_EQ(missing.attributes, 7u);
  const file_info_t listed = entry_from_dir_entry(root.path().c_str(), "gone");
  EXPECT_EQ(listed.mask, 0u);
  EXPECT_EQ(listed.name, base::string_t("gone"));
}

TEST(entries, size_text_at_its_boundaries) {
  struct case_t {
    std::uint64_t count;
    bool octets;
    bool with_count;
    const char* text;
  };
  const case_t cases[] = {
      {0, false, false, "0 B"},
      {1024, false, false, "1024 B"},
      {1025, false, false, "1.00 KiB"},
      {1048576, false, false, "1024.00 KiB"},
      {1048577, false, false, "1.00 MiB"},
      {1572864, false, true, "1.50 MiB (1572864 B)"},
      {1572864, true, true, "1.50 Mio (1572864 o)"},
      {5, true, true, "5 o"},
      {UINT64_MAX, false, false, "16.00 EiB"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(std::string(size_text(c.count, c.octets, c.with_count).c_str()), c.text) << c.count;
  }
}

TEST(entries, names_split_and_joined) {
  EXPECT_EQ(entry_base_name(file_info_t("dir/sub/file.txt")), base::string_t("file.txt"));
  EXPECT_EQ(entry_base_name(file_info_t("dir/")), base::string_t("dir/"));
  EXPECT_EQ(entry_base_name(file_info_t("plain")), base::string_t("plain"));
  file_info_t entry("x");
  entry_prefix_name(entry, "a/");
  EXPECT_EQ(entry.name, base::string_t("a/x"));
  entry_prefix_name(entry, "top");
  EXPECT_EQ(entry.name, base::string_t("top/a/x"));
}

TEST(entries, wire_round_trip_and_short_lists) {
  file_info_t entry("a\\b");
  entry.mask = 0x77 | file_info_t::mask_size;
  entry.size = 123456789;
  entry.modified = 1700000000000000ull;
  entry.set_id(42);
  entry.attributes = 0x800002;
  entry_list_t list = make_entry_list();
  list->push_back(entry);
  list->push_back(file_info_t("plain"));
  const auto bytes = test::wire_of([&](auto& writer) { write_entry_list(writer, list); });

  auto reader = test::reader_of(bytes, bytes.size());
  entry_list_t back;
  ASSERT_TRUE(read_entry_list(reader, back));
  ASSERT_EQ(back->size(), 2u);
  const file_info_t& first = back->front();
  EXPECT_EQ(first.name, base::string_t("a\\b"));
  EXPECT_EQ(first.size, entry.size);
  EXPECT_EQ(first.modified, entry.modified);
  EXPECT_EQ(first.entry_id(), 42u);
  EXPECT_EQ(back->back().entry_id(), file_info_t::no_id);
  EXPECT_EQ(back->back().aux_b, 9);

  // Every cut fails the reader and leaves the list alone.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    auto short_reader = test::reader_of(bytes, cut);
    entry_list_t kept;
    EXPECT_FALSE(read_entry_list(short_reader, kept)) << cut;
    EXPECT_FALSE(kept);
  }
  // A count far beyond the bytes is refused before anything is allocated.
  const std::uint8_t huge[] = {0xff, 0xff, 0xff, 0xff, 0x0f, 0, 0, 0, 0};
  base::prot::data_reader_be_t huge_reader(huge, sizeof(huge));
  entry_list_t none;
  EXPECT_FALSE(read_entry_list(huge_reader, none));
}

TEST(progress_item, text_and_round_trip) {
  const file_progress_item_t item("dir\\f.bin", 1572864, 1024);
  EXPECT_EQ(std::string(item.text().c_str()), "'dir\\f.bin' (~1024 B out of 1.50 MiB)");
  const auto bytes = test::wire_of([&](auto& writer) { item.write(writer); });
  auto reader = test::reader_of(bytes, bytes.size());
  file_progress_item_t back;
  ASSERT_TRUE(back.read(reader));
  EXPECT_EQ(back.name, base::string_t("dir\\f.bin"));
  EXPECT_EQ(back.total, 1572864u);
  EXPECT_EQ(back.done, 1024u);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    auto short_reader = test::reader_of(bytes, cut);
    file_progress_item_t kept("kept", 1, 2);
    EXPECT_FALSE(kept.read(short_reader));
    EXPECT_EQ(kept.name, base::string_t("kept"));
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A NUL inside a name would show one file and name another to the system.
// A name is bytes: a leading byte-order mark stays through every round.
TEST(entries, leading_byte_order_mark_stays_in_the_name) {
  const base::string_t marked(base::string_t::native, "\xEF\xBB\xBF\xEF\xBB\xBFname", 10);
  ASSERT_EQ(marked.length(), 10u);
  entry_list_t list = make_entry_list();
  list->push_back(file_info_t(marked));
  auto bytes = test::wire_of([&](auto& writer) { write_entry_list(writer, list); });
  for (int round = 0; round < 2; ++round) {
    auto reader = test::reader_of(bytes, bytes.size());
    entry_list_t back;
    ASSERT_TRUE(read_entry_list(reader, back));
    EXPECT_EQ(back->front().name, marked) << round;
    bytes = test::wire_of([&](auto& writer) { write_entry_list(writer, back); });
  }
  const file_progress_item_t item(marked, 1, 1);
  const auto item_bytes = test::wire_of([&](auto& writer) { item.write(writer); });
  auto item_reader = test::reader_of(item_bytes, item_bytes.size());
  file_progress_item_t back_item;
  ASSERT_TRUE(back_item.read(item_reader));
  EXPECT_EQ(back_item.name, marked);
}

TEST(entries, readers_refuse_names_with_a_nul_inside) {
  const base::string_t bad(base::string_t::utf8, "keep\0.tmp", 9);
  ASSERT_EQ(bad.length(), 9u);
  entry_list_t list = make_entry_list();
  list->push_back(file_info_t(bad));
  const auto list_bytes = test::wire_of([&](auto& writer) { write_entry_list(writer, list); });
  auto list_reader = test::reader_of(list_bytes, list_bytes.size());
  entry_list_t read_list;
  EXPECT_FALSE(read_entry_list(list_reader, read_list));

  const file_progress_item_t item(bad, 1, 1);
  const auto item_bytes = test::wire_of([&](auto& writer) { item.write(writer); });
  auto item_reader = test::reader_of(item_bytes, item_bytes.size());
  file_progress_item_t read_item;
  EXPECT_FALSE(read_item.read(item_reader));

  file_op_t op(file_op_t::kind_receive);
  op.set_first(file_info_t(bad));
  const auto op_bytes = test::wire_of([&](auto& writer) { op.write(writer); });
  auto op_reader = test::reader_of(op_bytes, op_bytes.size());
  file_op_t read_op;
  EXPECT_FALSE(read_op.read(op_reader));
}

}  // namespace
}  // namespace app
