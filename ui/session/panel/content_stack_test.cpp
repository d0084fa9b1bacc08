#include "ui/session/panel/content_stack.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

namespace {

using ui::content_mode_t;

TEST(content_stack, push_shows_a_mode_once_and_pop_returns_without_leaving_the_bottom) {
  ui::content_stack_t stack;
  auto* remote = new QLabel("remote");
  stack.set_page(content_mode_t::remote, remote);
  EXPECT_EQ(stack.current_mode(), content_mode_t::none);
  stack.push(content_mode_t::remote);
  stack.push(content_mode_t::dialog);
  stack.push(content_mode_t::dialog);
  EXPECT_EQ(stack.modes(),
            (std::vector<content_mode_t>{content_mode_t::none, content_mode_t::remote,
                                         content_mode_t::dialog}));
  EXPECT_EQ(stack.currentWidget(), stack.page(content_mode_t::dialog));
  stack.pop();
  EXPECT_EQ(stack.currentWidget(), remote);
  stack.pop();
  stack.pop();
  EXPECT_EQ(stack.current_mode(), content_mode_t::none);
  EXPECT_EQ(stack.currentWidget(), stack.page(content_mode_t::none));
}

TEST(content_stack, a_replaced_page_is_deleted_and_the_shown_mode_keeps_showing) {
  ui::content_stack_t stack;
  stack.push(content_mode_t::vpn);
  QPointer<QWidget> old = stack.page(content_mode_t::vpn);
  auto* page = new QLabel("vpn");
  stack.set_page(content_mode_t::vpn, page);
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(stack.currentWidget(), page);
  EXPECT_EQ(stack.count(), 5);
}

}  // namespace
