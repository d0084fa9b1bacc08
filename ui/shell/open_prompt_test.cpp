// Links and files from outside as the shell answers them: a question naming
// the address and the kind of session, a session only on yes; and the
// tray's new-connection window.

#include "ui/shell/open_prompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

struct open_prompt_test : ::testing::Test {
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) GTEST_SKIP() << "no Qt application";
  }
  ui::open_prompt_hooks_t hooks(bool outgoing = true) {
    ui::open_prompt_hooks_t made;
    made.connect = [this](const QString& address, int type) {
      connected.push_back(address.toStdString() + "/" + std::to_string(type));
    };
    made.start_mode = [this](const QStringList& arguments) { started.push_back(arguments); };
    made.outgoing_allowed = outgoing;
    return made;
  }
  std::string file(const char* type, const char* id) {
    const std::string path = dir.path() + "/" + type + ".korvaneid";
    std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>type</key>"
                        << "<string>" << type << "</string><key>id</key><string>" << id
                        << "</string></dict></plist>";
    return path;
  }
  base::test::temp_dir_t dir;
  // The program's own table: a key it lacks shows on the buttons.
  ui::testing::table_texts_t texts{ui::testing::english_table()};
  std::vector<std::string> connected;
  std::vector<QStringList> started;
};

TEST_F(open_prompt_test, a_session_is_asked_about_by_address_and_kind_and_opened_only_on_yes) {
  const std::string desktop = file("deskrt", "111222333");
  const std::string files = file("files", "444555666");
  const std::string tunnel = file("tunnel", "host-b");
  const std::string other = file("other", "777888999");
  const struct {
    std::string text;
    const char* question;  // null: nothing is asked
    std::string session;
  } cases[] = {
      {"korvane://123456789", "Open a remote control session with 123456789?", "123456789/125"},
      {"file://" + files, "Open a file transfer session with 444555666?", "444555666/10"},
      {desktop, "Open a remote control session with 111222333?", "111222333/125"},
      {tunnel, "Open a VPN session with host-b?", "host-b/200"},
      {other, nullptr, ""},
      {dir.path() + "/missing.korvaneid", nullptr, ""},
      {"korvane://12 3", nullptr, ""},
      {"https://123456789", nullptr, ""},
      {"/tmp/a.korvane", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    connected.clear();
    ui::open_prompt_t prompt(texts, hooks());
    EXPECT_EQ(prompt.open(c.text), c.question != nullptr);
    if (c.question == nullptr) {
      EXPECT_EQ(prompt.question(), nullptr);
      continue;
    }
    ASSERT_NE(prompt.question(), nullptr);
    EXPECT_TRUE(prompt.question()->isVisible());
    EXPECT_EQ(prompt.question()->text(), QString::fromUtf8(c.question));
    EXPECT_TRUE(connected.empty());  // nothing before the answer
    if (c.session == "444555666/10")
      ui::testing::keep_snapshot(*prompt.question(), "open_question");
    prompt.question()->defaultButton()->click();
    EXPECT_EQ(connected, std::vector<std::string>{c.session});
  }
  // No: nothing opens.
  connected.clear();
  ui::open_prompt_t prompt(texts, hooks());
  ASSERT_TRUE(prompt.open("korvane://123456789"));
  for (QAbstractButton* button : prompt.question()->buttons()) {
    if (button != prompt.question()->defaultButton()) button->click();
  }
  EXPECT_TRUE(connected.empty());
}

TEST_F(open_prompt_test, an_account_link_goes_to_the_waiting_web_login_and_asks_nothing) {
  std::vector<std::string> links;
  bool waiting = true;
  ui::open_prompt_hooks_t with_login = hooks();
  with_login.account_link = [&](const std::string& link) {
    links.push_back(link);
    return waiting;
  };
  ui::open_prompt_t prompt(texts, with_login);
  EXPECT_TRUE(prompt.open("korvane://account/oauth?state=ab12"));
  EXPECT_EQ(prompt.question(), nullptr);
  waiting = false;
  EXPECT_FALSE(prompt.open("korvane://account/oauth?state=ab12"));
  EXPECT_EQ(prompt.question(), nullptr);
  EXPECT_EQ(links.size(), 2u);
  EXPECT_TRUE(connected.empty());
  // Without a hook it is ignored, never taken for an address.
  ui::open_prompt_t plain(texts, hooks());
  EXPECT_FALSE(plain.open("korvane://account/oauth?state=ab12"));
  EXPECT_EQ(plain.question(), nullptr);
}

TEST_F(open_prompt_test, without_outgoing_sessions_nothing_is_asked_and_the_support_queue_starts) {
  ui::open_prompt_t forbidden(texts, hooks(false));
  EXPECT_FALSE(forbidden.open("korvane://123456789"));
  EXPECT_FALSE(forbidden.open(file("files", "444555666")));
  EXPECT_EQ(forbidden.question(), nullptr);
  // A support-queue link of the right form only starts that mode.
  ui::open_prompt_t prompt(texts, hooks());
  EXPECT_TRUE(prompt.open("korvane-assist://sq-accept/bcdfgh"));
  EXPECT_FALSE(prompt.open("korvane-assist://sq-accept/12"));
  EXPECT_FALSE(prompt.open("korvane-assist://sq-accept/bcdfgh/more"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (QStringList{"--session-queue", "accept", "bcdfgh"}));
  EXPECT_EQ(prompt.question(), nullptr);
  EXPECT_TRUE(connected.empty());
}

TEST_F(open_prompt_test, the_new_connection_window_takes_only_an_address) {
  std::vector<QString> asked;
  ui::new_connection_window_t window(texts, [&](const QString& to) { asked.push_back(to); });
  window.show();
  EXPECT_FALSE(window.connect_button()->isEnabled());
  window.address()->setText("12 3; rm");
  EXPECT_FALSE(window.connect_button()->isEnabled());
  window.address()->setText(" 123456789 ");
  ASSERT_TRUE(window.connect_button()->isEnabled());
  ui::testing::keep_snapshot(window, "new_connection");
  window.connect_button()->click();
  EXPECT_EQ(asked, std::vector<QString>{"123456789"});
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.address()->text().isEmpty());
}

}  // namespace
