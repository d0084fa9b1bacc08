#include "filetransfer/file_transfer_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "config/locations/data_locations_test_util.h"
#include "config/store/config_test_util.h"
#include "filetransfer/file_manager_reports.h"

namespace app {
namespace {

namespace trace = file_transfer_trace;
using config_test::str;

TEST(file_transfer_trace_line, formats_follow_the_table) {
  const file_progress_item_t item("a.txt", 2048, 1024);
  struct case_t {
    std::uint32_t event;
    std::uint32_t direction;
    const char* file_manager;
    const char* clipboard;
  } cases[] = {
      {0, 1, "File Manager\tT\tstart \tdownload\t'a.txt' (~1.00 KB out of 2.00 KB)\n",
       "Clipboard\t\tT\tstart \tdownload\t'a.txt' (~1.00 KB out of 2.00 KB)\n"},
      {1, 2, "File Manager\tT\tcancel\tupload  \t'a.txt' (~1.00 KB out of 2.00 KB)\n",
       "Clipboard\t\tT\tcancel\tupload  \t'a.txt' (~1.00 KB out of 2.00 KB)\n"},
      {2, 0, "File Manager\tT\tabort \t\t'a.txt' (~1.00 KB out of 2.00 KB)\n",
       "Clipboard\t\tT\tabort \t\t'a.txt' (~1.00 KB out of 2.00 KB)\n"},
      {3, 1, "File Manager\tT\tfinish\tdownload\t'a.txt' (~1.00 KB out of 2.00 KB)\n",
       "Clipboard\t\tT\tfinish\tdownload\t'a.txt' (~1.00 KB out of 2.00 KB)\n"},
      {4, 3, "File Manager\tT\t\t\t'a.txt' (~1.00 KB out of 2.00 KB)\n",
       "Clipboard\t\tT\t\t\t'a.txt' (~1.00 KB out of 2.00 KB)\n"},
  };
  for (const case_t& c : cases) {
    // The sizes' own text is the size formatter's; only the frame is checked here.
    const std::string item_text = str(item.text());
    auto with_item = [&](std::string expected) {
      const std::string placeholder = "'a.txt' (~1.00 KB out of 2.00 KB)";
      expected.replace(expected.find(placeholder), placeholder.size(), item_text);
      return expected;
    };
    EXPECT_EQ(str(trace::file_manager_line("T", c.event, c.direction, item)),
              with_item(c.file_manager))
        << c.event;
    EXPECT_EQ(str(trace::clipboard_line("T", c.event, c.direction, item)), with_item(c.clipboard))
        << c.event;
  }
  EXPECT_EQ(str(trace::printer_line("T", 3, 2, "Report")),
            "Printer\t\tT\tfinish\tupload  \t'Report'\n");
}

TEST(file_transfer_trace_line, a_peer_given_name_forges_no_field_or_line) {
  const file_progress_item_t item("x\tfinish\n", 1, 1);
  const std::string line = str(trace::clipboard_line("T", 0, 1, item));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5);
  EXPECT_NE(line.find("'x?finish?'"), std::string::npos) << line;
}

base::byte_buffer_t clipboard_record(std::uint8_t type, std::uint8_t kind, bool with_item,
                                     const char* name) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  if (type == 0x16) writer.write_u8(kind);
  writer.write_u64(77);
  if (type == 0x19) writer.write_u32(0);
  writer.write_u32(5);
  if (with_item) file_progress_item_t(name, 10, 10).write(writer);
  return buffer;
}

TEST(file_transfer_trace_record, clipboard_items_come_only_from_whole_records) {
  struct case_t {
    std::uint8_t type;
    std::uint8_t kind;
    bool with_item;
    std::size_t cut;
    bool found;
  } cases[] = {
      {0x19, 0, true, 0, true},  {0x19, 0, false, 0, false}, {0x19, 0, true, 1, false},
      {0x16, 3, true, 0, true},  {0x16, 3, false, 0, false}, {0x16, 2, true, 0, false},
      {0x16, 0, true, 0, false}, {0x16, 3, true, 3, false},
  };
  for (const case_t& c : cases) {
    base::byte_buffer_t record = clipboard_record(c.type, c.kind, c.with_item, "doc.pdf");
    const std::size_t size = record.size() - c.cut;
    const std::uint8_t* bytes = record.peek(record.size());
    file_progress_item_t item;
    const bool found = c.type == 0x19 ? trace::read_clipboard_request_item(bytes, size, item)
                                      : trace::read_clipboard_finish_item(bytes, size, item);
    EXPECT_EQ(found, c.found) << int{c.type} << " kind " << int{c.kind} << " cut " << c.cut;
    if (found) {
      EXPECT_EQ(str(item.name), "doc.pdf");
    }
  }
  // A record with bytes after its item is not whole either.
  base::byte_buffer_t longer = clipboard_record(0x19, 0, true, "doc.pdf");
  longer.append("!", 1);
  file_progress_item_t item;
  EXPECT_FALSE(trace::read_clipboard_request_item(longer.peek(longer.size()), longer.size(), item));
}

class file_transfer_trace_file_t : public config_test::root_fixture_t {
 protected:
  std::string user_file() const { return home_ + "/.korvane/file_transfer_trace.txt"; }
  std::string system_file() const { return root_ + "/etc/korvane/file_transfer_trace.txt"; }
  static std::string without_times(const std::string& text) {
    static const std::regex time_field(R"(\d{4}-\d{2}-\d{2}, \d{2}:\d{2})");
    return std::regex_replace(text, time_field, "T");
  }
  static void write(bool system, const base::byte_buffer_t& record, std::uint8_t type) {
    const std::uint8_t* bytes = const_cast<base::byte_buffer_t&>(record).peek(record.size());
    if (type == 0x19) {
      trace::write_clipboard_start(system, bytes, record.size(), trace::direction_download);
    } else {
      trace::write_clipboard_finish(system, bytes, record.size(), trace::direction_download);
    }
  }
};

TEST_F(file_transfer_trace_file_t, a_report_writes_one_owner_only_line_per_item) {
  as_user();
  ASSERT_TRUE(set_up(config_test::system_service, true));
  ASSERT_TRUE(set_up(config_test::frontend, true));
  const file_progress_list_t items = {
      file_progress_ref_t(new file_progress_item_t("a", 1, 1)),
      file_progress_ref_t(new file_progress_item_t("b", 2, 2)),
      file_progress_ref_t(new file_progress_item_t("c", 3, 3)),
  };
  trace::write_file_manager_event(false, file_report_record(1, 3, items), trace::direction_upload);
  const std::string text = without_times(config_test::read_text(user_file()));
  const std::string head = "File Manager\tT\tfinish\tupload  \t";
  EXPECT_EQ(text, head + str(items[0]->text()) + "\n" + head + str(items[1]->text()) + "\n" + head +
                      str(items[2]->text()) + "\n");
  EXPECT_EQ(config_test::mode_of(user_file()), 0600u);
  EXPECT_FALSE(config_test::exists(system_file()));

  // Not a file report, or one without items: nothing.
  trace::write_file_manager_event(true, file_report_record(2, 0, {}), 1);
  trace::write_file_manager_event(true, file_transfer_packet_29_t(3, command_watch), 1);
  EXPECT_FALSE(config_test::exists(system_file()));
}

TEST_F(file_transfer_trace_file_t, clipboard_and_printer_lines_only_when_due) {
  as_user();
  ASSERT_TRUE(set_up(config_test::system_service, true));
  write(true, clipboard_record(0x19, 0, true, ""), 0x19);
  write(true, clipboard_record(0x16, 2, true, "a"), 0x16);
  trace::write_printer_finish(true, 4, "Report", trace::direction_upload);
  trace::write_printer_finish(true, 5, "", trace::direction_upload);
  EXPECT_FALSE(config_test::exists(system_file()));

  write(true, clipboard_record(0x19, 0, true, "a"), 0x19);
  write(true, clipboard_record(0x16, 3, true, "a"), 0x16);
  trace::write_printer_finish(true, 5, "Report", trace::direction_upload);
  const std::string item = str(file_progress_item_t("a", 10, 10).text());
  EXPECT_EQ(without_times(config_test::read_text(system_file())),
            "Clipboard\t\tT\tstart \tdownload\t" + item + "\nClipboard\t\tT\tfinish\tdownload\t" +
                item + "\nPrinter\t\tT\tfinish\tupload  \t'Report'\n");
  EXPECT_EQ(config_test::mode_of(system_file()), 0600u);
}

TEST_F(file_transfer_trace_file_t, a_local_record_is_traced_by_its_type_as_a_download) {
  as_user();
  ASSERT_TRUE(set_up(config_test::system_service, true));
  auto whole = [](std::uint8_t type, const base::byte_buffer_t& fields) {
    std::vector<std::uint8_t> bytes{type};
    const std::uint8_t* start = const_cast<base::byte_buffer_t&>(fields).peek(fields.size());
    bytes.insert(bytes.end(), start, start + fields.size());
    return bytes;
  };
  base::byte_buffer_t report;
  {
    base::prot::data_writer_be_t writer(report);
    file_report_record(4, 0, {file_progress_ref_t(new file_progress_item_t("r", 5, 0))})
        .write_fields(writer);
  }
  const std::vector<std::vector<std::uint8_t>> records = {
      whole(0x29, report),
      whole(0x19, clipboard_record(0x19, 0, true, "s")),
      whole(0x16, clipboard_record(0x16, 3, true, "f")),
      // Another type, or a report cut short: nothing.
      whole(0x28, report),
      std::vector<std::uint8_t>{0x29, 4, 7, 0, 1},
      {},
  };
  for (const auto& record : records) {
    trace::write_local_record(true, record.data(), record.size());
  }
  EXPECT_EQ(without_times(config_test::read_text(system_file())),
            "File Manager\tT\tstart \tdownload\t" + str(file_progress_item_t("r", 5, 0).text()) +
                "\nClipboard\t\tT\tstart \tdownload\t" +
                str(file_progress_item_t("s", 10, 10).text()) +
                "\nClipboard\t\tT\tfinish\tdownload\t" +
                str(file_progress_item_t("f", 10, 10).text()) + "\n");
}

TEST_F(file_transfer_trace_file_t, an_older_looser_trace_becomes_owner_only) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  config_test::write_text(user_file(), "old\n");
  ASSERT_EQ(::chmod(user_file().c_str(), 0644), 0);
  trace::append(false, "new\n");
  EXPECT_EQ(config_test::read_text(user_file()), "old\nnew\n");
  EXPECT_EQ(config_test::mode_of(user_file()), 0600u);
}

TEST_F(file_transfer_trace_file_t, two_processes_appending_at_once_tear_no_line) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  constexpr int lines_each = 300;
  // Long lines: a torn write would show inside one.
  const std::string body(3000, 'x');
  std::vector<pid_t> children;
  for (char mark : {'a', 'b'}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const base::string_t line = base::string_t((std::string(1, mark) + body + "\n").c_str());
      for (int i = 0; i < lines_each; ++i) trace::append(false, line);
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = config_test::read_text(user_file());
  const std::regex whole("[ab]x{3000}\n");
  EXPECT_EQ(std::regex_replace(text, whole, ""), "");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * lines_each);
}

TEST_F(file_transfer_trace_file_t, a_link_in_its_place_or_no_data_directory_loses_the_line) {
  trace::append(true, "x\n");
  trace::append(false, "x\n");
  EXPECT_TRUE(str(trace::path(false)).empty());

  ASSERT_EQ(::chown(home_.c_str(), 1000, 1000), 0);
  ASSERT_TRUE(set_up(config_test::frontend, false));
  const std::string victim = root_ + "/victim";
  config_test::write_text(victim, "keep");
  ::unlink(user_file().c_str());
  ASSERT_EQ(::symlink(victim.c_str(), user_file().c_str()), 0);
  trace::append(false, "x\n");
  EXPECT_EQ(config_test::read_text(victim), "keep");
}

}  // namespace
}  // namespace app
