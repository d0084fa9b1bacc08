#include "ui/session/panel/content_stack.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

namespace {

using ui::content_mode_t;

TEST(content_stack, push_keeps_the_shown_mode_below_and_pop_returns_to_it) {
  ui::content_stack_t stack;
  auto* remote = new QLabel("remote");
  stack.set_page(content_mode_t::remote, remote);
  EXPECT_EQ(stack.current_mode(), content_mode_t::none);
  // Nothing below yet: none answers and nothing changes.
  EXPECT_EQ(stack.pop(), content_mode_t::none);
  EXPECT_EQ(stack.current_mode(), content_mode_t::none);
  stack.push(content_mode_t::remote);
  stack.push(content_mode_t::dialog);
  // The shown mode pushed again stacks nothing.
  stack.push(content_mode_t::dialog);
  EXPECT_EQ(stack.below(),
            (std::vector<content_mode_t>{content_mode_t::none, content_mode_t::remote}));
  EXPECT_EQ(stack.currentWidget(), stack.page(content_mode_t::dialog));
  EXPECT_EQ(stack.pop(), content_mode_t::remote);
  EXPECT_EQ(stack.currentWidget(), remote);
  // The empty view below is never returned to.
  EXPECT_EQ(stack.pop(), content_mode_t::remote);
  EXPECT_EQ(stack.currentWidget(), remote);
  EXPECT_EQ(stack.below(), std::vector<content_mode_t>{content_mode_t::none});
}

TEST(content_stack, a_dialog_below_is_never_returned_to) {
  ui::content_stack_t stack;
  stack.push(content_mode_t::remote);
  stack.push(content_mode_t::dialog);
  stack.push(content_mode_t::vpn);
  EXPECT_EQ(stack.pop(), content_mode_t::vpn);
  EXPECT_EQ(stack.current_mode(), content_mode_t::vpn);
  EXPECT_EQ(stack.currentWidget(), stack.page(content_mode_t::vpn));
  EXPECT_EQ(stack.below().back(), content_mode_t::dialog);
  // A mode above the dialog still comes back.
  stack.push(content_mode_t::file_manager);
  EXPECT_EQ(stack.pop(), content_mode_t::vpn);
  EXPECT_EQ(stack.current_mode(), content_mode_t::vpn);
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
