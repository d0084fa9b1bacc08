#include "ui/session/panel/content_stack.h"

namespace ui {

namespace {

constexpr std::size_t mode_count = 5;

}  // namespace

content_stack_t::content_stack_t(QWidget* parent) : QStackedWidget(parent) {
  for (std::size_t i = 0; i < mode_count; ++i) {
    pages_.push_back(new QWidget);
    addWidget(pages_.back());
  }
  show_top();
}

void content_stack_t::set_page(content_mode_t mode, QWidget* page) {
  const auto index = static_cast<std::size_t>(mode);
  QWidget* old = pages_[index];
  insertWidget(static_cast<int>(index), page);
  removeWidget(old);
  delete old;
  pages_[index] = page;
  show_top();
}

QWidget* content_stack_t::page(content_mode_t mode) const {
  return pages_[static_cast<std::size_t>(mode)];
}

void content_stack_t::push(content_mode_t mode) {
  if (modes_.back() != mode) modes_.push_back(mode);
  show_top();
}

void content_stack_t::pop() {
  if (modes_.size() > 1) modes_.pop_back();
  show_top();
}

void content_stack_t::show_top() {
  setCurrentWidget(pages_[static_cast<std::size_t>(modes_.back())]);
}

}  // namespace ui
