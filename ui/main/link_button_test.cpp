#include "ui/main/link_button.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "ui/widgets/qt_app_test_util.h"

namespace {

TEST(link_button_test, only_https_links_with_a_host_are_web_links) {
  const struct {
    const char* url;
    bool web;
  } rows[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org/", false},
      {"file:///etc/passwd", false},
      {"korvane://123456789", false},
      {"javascript:alert(1)", false},
      {"https:///no-host", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(ui::is_web_link(QUrl(row.url)), row.web) << row.url;
}

class link_button_fixture : public ::testing::Test {
 protected:
  ui::link_button_t& make(const char* url) {
    button_ = std::make_unique<ui::link_button_t>("Help");
    button_->resize(80, 24);
    button_->set_opener([this](const QUrl& u) {
      opened_.push_back(u);
      return true;
    });
    button_->set_url(QUrl(url));
    button_->show();
    return *button_;
  }
  std::unique_ptr<ui::link_button_t> button_;
  std::vector<QUrl> opened_;
};

TEST_F(link_button_fixture, a_click_opens_the_link_with_the_hand_and_the_tooltip_up_to_the_query) {
  ui::link_button_t& button = make("https://example.org/help?utm_medium=app");
  EXPECT_EQ(button.toolTip(), "https://example.org/help");
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(opened_, (std::vector<QUrl>{QUrl("https://example.org/help?utm_medium=app")}));
  EXPECT_TRUE(button.opened_last());
}

TEST_F(link_button_fixture, a_disabled_button_has_no_tooltip_no_hand_and_opens_nothing) {
  ui::link_button_t& button = make("https://example.org/help");
  button.setEnabled(false);
  EXPECT_EQ(button.toolTip(), "");
  EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_TRUE(opened_.empty());
  // Enabled again, it is a link again.
  button.setEnabled(true);
  EXPECT_EQ(button.toolTip(), "https://example.org/help");
}

TEST_F(link_button_fixture, its_own_click_handler_runs_instead_of_the_link) {
  ui::link_button_t& button = make("https://example.org/help");
  int handled = 0;
  button.set_click_handler([&] { ++handled; });
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(link_button_fixture, a_release_outside_and_a_link_of_another_scheme_open_nothing) {
  ui::link_button_t& button = make("https://example.org/help");
  // Pressed inside, released after a drag out of the button.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_TRUE(opened_.empty());

  ui::link_button_t& local = make("file:///etc/passwd");
  QTest::mouseClick(&local, Qt::LeftButton);
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(local.opened_last());
  // No link: a plain button.
  local.set_url(QUrl());
  EXPECT_EQ(local.toolTip(), "");
  EXPECT_NE(local.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(link_button_fixture, the_underlined_title_is_the_text_underlined) {
  ui::link_button_t& button = make("https://example.org/");
  button.set_underlined_title("Read more");
  EXPECT_EQ(button.underlined_title(), "Read more");
  EXPECT_TRUE(button.font().underline());
}

}  // namespace
