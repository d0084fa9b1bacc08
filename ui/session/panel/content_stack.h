#pragma once
// The content views of a session window and the stack of modes the user
// went through: pushing a mode shows it (a mode already on top stays once),
// popping returns to the one below; the bottom mode is never popped.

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
  void pop();
  content_mode_t current_mode() const { return modes_.back(); }
  const std::vector<content_mode_t>& modes() const { return modes_; }

 private:
  void show_top();

  std::vector<QWidget*> pages_;
  std::vector<content_mode_t> modes_{content_mode_t::none};
};

}  // namespace ui
