// Link files: what is written reads back as the peer's id and type, names
// of every shape stay one component inside the folder, a taken name or a
// link in the way is never overwritten, and a folder that cannot be
// written reports its error.

#include "ui/main/addressbook/link_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/ipc/ipc_test_util.h"
#include "ui/main/addressbook/roster_objects.h"

namespace ui {
namespace {

std::string read_all(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

TEST(link_file, the_written_file_reads_back_as_the_peers_id_and_type) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  app::roster_item_t raw;
  raw.client_id = 123456789;
  raw.name = "Office:2";
  const address_data_t peer(raw);
  const link_file_result_t made = create_link_file(dir.path(), peer);
  ASSERT_TRUE(made.ok) << made.error.toStdString();
  EXPECT_EQ(made.file_name, "Office.2.korvaneid");
  EXPECT_EQ(QFileInfo(made.path).dir().absolutePath(), QDir(dir.path()).absolutePath());
  const auto back = parse_link_file(read_all(made.path));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->client_id, 123456789u);
  EXPECT_EQ(back->type, "deskrt");
  EXPECT_EQ(back->session_type, 125);
  // Not a secret, but nobody else writes it.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(made.path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(link_file, every_name_becomes_one_safe_component) {
  const struct {
    QString name;
    QString file;
  } cases[] = {
      {"ann@example.org", "ann.korvaneid"},
      {"host:5938", "host.5938.korvaneid"},
      {"a/b/../c", "a_b_.._c.korvaneid"},
      {"..", "42.korvaneid"},
      {"../../etc/passwd", "_.._etc_passwd.korvaneid"},
      {".hidden", "hidden.korvaneid"},
      {QString("nul") + QChar(u'\0') + "x", "nul_x.korvaneid"},
      {"", "42.korvaneid"},
      {"@only", "42.korvaneid"},
      {QString(300, QLatin1Char('x')), QString(link_name_limit, QLatin1Char('x')) + ".korvaneid"},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    EXPECT_EQ(link_file_name(c.name, 42), c.file) << c.name.toStdString();
    const link_file_result_t made = create_link_file(dir.path(), c.name, 42);
    ASSERT_TRUE(made.ok) << c.name.toStdString() << made.error.toStdString();
    EXPECT_FALSE(made.file_name.contains(QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(made.path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(made.path));
  }
  EXPECT_FALSE(
      QFileInfo::exists(QFileInfo(dir.path()).absolutePath() + "/_.._etc_passwd.korvaneid"));
}

TEST(link_file, a_taken_name_or_a_link_gets_the_next_free_name) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString first = dir.filePath("peer.korvaneid");
  {
    QFile taken(first);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
  }
  // A link in the way of the second name points outside.
  QTemporaryDir outside;
  const QString target = outside.filePath("victim");
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(dir.filePath("peer 2.korvaneid")).constData()),
            0);
  const link_file_result_t made = create_link_file(dir.path(), "peer", 7);
  ASSERT_TRUE(made.ok) << made.error.toStdString();
  EXPECT_EQ(made.file_name, "peer 3.korvaneid");
  EXPECT_EQ(read_all(first), "mine");
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(link_file, a_folder_that_cannot_be_written_reports_the_error) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
  const QString folder = dir.path();
  const auto writes_nothing = [folder] {
    const link_file_result_t made = create_link_file(folder, "peer", 7);
    return !made.ok && !made.error.isEmpty() && QDir(folder).entryList(QDir::Files).isEmpty();
  };
  if (::geteuid() == 0) {
    // Root writes anywhere: a user without rights tries instead.
    app::test::child_t user([&] {
      return ::setgid(app::test::other_uid) == 0 && ::setuid(app::test::other_uid) == 0 &&
             writes_nothing();
    });
    EXPECT_TRUE(user.result());
  } else {
    EXPECT_TRUE(writes_nothing());
  }
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  // A folder that is not there.
  EXPECT_FALSE(create_link_file(dir.filePath("gone"), "peer", 7).ok);
}

TEST(link_file, a_peer_without_a_client_id_is_written_as_id_0) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const link_file_result_t made = create_link_file(dir.path(), "", 0);
  ASSERT_TRUE(made.ok) << made.error.toStdString();
  EXPECT_EQ(made.file_name, "0.korvaneid");
  EXPECT_EQ(read_all(made.path), link_file_text(0));
  EXPECT_NE(link_file_text(0).find("<key>id</key>\n\t<string>0</string>"), std::string::npos)
      << link_file_text(0);
}

TEST(link_file, only_a_dictionary_naming_a_client_id_and_a_known_type_reads) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
  const struct {
    std::string text;
    std::uint32_t id;  // 0: refused
    int type;
  } cases[] = {
      {link_file_text(5), 5, 125},
      {head +
           "<key>type</key><string>files</string><key>id</key><string>99</string></dict></plist>",
       99, 10},
      {head +
           "<key>id</key><integer>7</integer><key>type</key><string>tunnel</string></dict></plist>",
       7, 200},
      {head +
           "<key>id</key><string>0</string><key>type</key><string>deskrt</string></dict></plist>",
       0, 0},
      {head +
           "<key>id</key><string>ann</string><key>type</key><string>deskrt</string></dict></plist>",
       0, 0},
      {head + "<key>id</key><string>4294967296</string><key>type</key><string>deskrt</string>"
              "</dict></plist>",
       0, 0},
      {head + "<key>id</key><string>5</string><key>type</key><string>shell</string></dict></plist>",
       0, 0},
      {head + "<key>id</key><string>5</string></dict></plist>", 0, 0},
      {head + "<key>id</key><string>5</string><key>type</key><array/></dict></plist>", 0, 0},
      {head + "<key>id</key><string>5&#0;</string><key>type</key><string>deskrt</string>"
              "</dict></plist>",
       0, 0},
      {head + "<key>id</key><string>5", 0, 0},
      {"not a property list", 0, 0},
      {"", 0, 0},
      {head + std::string(link_file_limit, ' ') + "</dict></plist>", 0, 0},
  };
  for (const auto& c : cases) {
    const auto file = parse_link_file(c.text);
    EXPECT_EQ(file.has_value(), c.id != 0) << c.text.substr(0, 200);
    if (!file) continue;
    EXPECT_EQ(file->client_id, c.id);
    EXPECT_EQ(file->session_type, c.type);
  }
  // Markup in values is escaped and read back.
  const auto values = parse_plist(plist_text({{"name", "a<b>&c"}}));
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->at(0).second, "a<b>&c");
}

}  // namespace
}  // namespace ui
