#pragma once
// The content views of a session window and the stack of modes the user
// went through: pushing another mode keeps the shown one below it, popping
// returns to the mode below. A dialog and the empty view are never returned
// to: a pop that finds one there keeps the shown mode and the stack.

#include <QStackedWidget>
#include <cstdint>
#include <vector>

namespace ui {

enum class content_mode_t : std::uint8_t {
  remote = 0,
  dialog = 1,
  vpn = 2,
  file_manager = 3,
  none = 4,
};

class content_stack_t : public QStackedWidget {
 public:
  // Starts in mode none, with a page for every mode.
  explicit content_stack_t(QWidget* parent = nullptr);

  // The page of `mode` becomes `page` (owned from now on); the old one is
  // deleted.
  void set_page(content_mode_t mode, QWidget* page);
  QWidget* page(content_mode_t mode) const;

  void push(content_mode_t mode);
  // The mode shown afterwards; none, with nothing changed, when the stack
  // is empty.
  content_mode_t pop();
  // Back to the empty view with nothing below: the next session in the
  // window starts a stack of its own.
  void reset();
  content_mode_t current_mode() const { return current_; }
  // The modes below the shown one, oldest first.
  const std::vector<content_mode_t>& below() const { return below_; }

 private:
  void show_current();

  std::vector<QWidget*> pages_;
  content_mode_t current_ = content_mode_t::none;
  std::vector<content_mode_t> below_;
};

}  // namespace ui
