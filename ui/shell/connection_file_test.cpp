/*
 * Exercises the parser on documents held in memory and the file reader on a temporary file. The
 * first test runs a table of accepted and refused inputs through one loop; the second writes the
 * same path twice, small and then too large, and finally asks for a path that was never written.
 */
#include "ui/shell/connection_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files/temp_dir_test_util.h"

namespace {

// Wraps the given entries in a complete document. The text goes in unescaped, so a case can also
// pass broken markup, such as an unfinished closing tag.
QByteArray plist(const char* dict) {
  return QByteArray(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
             "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\"><dict>") +
         dict + "</dict></plist>\n";
}

TEST(connection_file, each_type_names_its_session_and_anything_else_asks_nothing) {
  // In refused rows the address and type are only fillers, since the loop stops before comparing
  // them. The accepted rows also cover the reverse key order, the trimming of " 42 " to "42", and
  // an array whose inner string must not be taken for a value.
  const struct {
    QByteArray bytes;
    bool valid;
    const char* address;
    int type;
  } cases[] = {
      {plist("<key>type</key><string>deskrt</string><key>id</key><string>123456789</string>"), true,
       "123456789", 125},
      {plist("<key>id</key><string> 42 </string><key>type</key><string>files</string>"), true, "42",
       10},
      {plist("<key>type</key><string>tunnel</string><key>other</key><array><string>x</string>"
             "</array><key>id</key><string>host.example</string>"),
       true, "host.example", 200},
      {plist("<key>type</key><string>vpn</string><key>id</key><string>1</string>"), false, "", 0},
      {plist("<key>id</key><string>1</string>"), false, "", 0},
      {plist("<key>type</key><string>deskrt</string><key>id</key><string>1;rm</string>"), false, "",
       0},
      {plist("<key>type</key><string>deskrt</string><key>id</key><integer>1</integer>"), false, "",
       0},
      {plist("<key>type</key><string>deskrt</string><key>id</key><string>1</string"), false, "", 0},
      {QByteArray("bplist00binary"), false, "", 0},
      {QByteArray("<dict><key>type</key><string>deskrt</string></dict>"), false, "", 0},
      {QByteArray(), false, "", 0},
  };
  for (const auto& c : cases) {
    const auto file = ui::parse_connection_file(c.bytes);
    EXPECT_EQ(file.has_value(), c.valid) << c.bytes.toStdString();
    // A wrong refusal has already failed the check above; going on would read an empty optional.
    if (!file) continue;
    EXPECT_EQ(file->address, c.address);
    EXPECT_EQ(file->session_type, c.type);
  }
}

TEST(connection_file, a_large_or_missing_file_is_not_read) {
  base::test::temp_dir_t dir;
  const std::string path = dir.path() + "/peer.korvaneid";
  // The unnamed stream closes at the end of the statement, so the data is on disk before the
  // reader opens the file.
  std::ofstream(path)
      << plist("<key>type</key><string>deskrt</string><key>id</key><string>7</string>")
             .toStdString();
  EXPECT_TRUE(ui::read_connection_file(QString::fromStdString(path)).has_value());
  // Opening the stream again truncates the first document. The new one is well formed and its
  // extra key would be ignored, so its size, over 70000 bytes against 65536, is what gets it
  // refused.
  std::ofstream(path) << plist(("<key>type</key><string>deskrt</string><key>id</key><string>7"
                                "</string><key>pad</key><string>" +
                                std::string(70000, 'x') + "</string>")
                                   .c_str())
                             .toStdString();
  EXPECT_FALSE(ui::read_connection_file(QString::fromStdString(path)).has_value());
  EXPECT_FALSE(ui::read_connection_file(QString::fromStdString(dir.path() + "/none")).has_value());
}

}  // namespace
