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
  show_current();
}

void content_stack_t::set_page(content_mode_t mode, QWidget* page) {
  const auto index = static_cast<std::size_t>(mode);
  QWidget* old = pages_[index];
  // The stack's change signal may come back here (a listener replacing the
  // page again): the list holds the new page before it is told.
  pages_[index] = page;
  insertWidget(static_cast<int>(index), page);
  removeWidget(old);
  delete old;
  show_current();
}

QWidget* content_stack_t::page(content_mode_t mode) const {
  return pages_[static_cast<std::size_t>(mode)];
}

void content_stack_t::push(content_mode_t mode) {
  if (mode != current_) below_.push_back(current_);
  current_ = mode;
  show_current();
}

content_mode_t content_stack_t::pop() {
  if (below_.empty()) return content_mode_t::none;
  const content_mode_t back = below_.back();
  if (back == content_mode_t::dialog || back == content_mode_t::none) return current_;
  below_.pop_back();
  current_ = back;
  show_current();
  return back;
}

void content_stack_t::reset() {
  below_.clear();
  current_ = content_mode_t::none;
  show_current();
}

void content_stack_t::show_current() {
  setCurrentWidget(pages_[static_cast<std::size_t>(current_)]);
}

}  // namespace ui
