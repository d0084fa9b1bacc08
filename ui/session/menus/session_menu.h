#pragma once
// The base of the menus the menu bar and the session toolbar share: rows
// loaded into it (the rows decide what is enabled), the session it asks
// (held weakly: a window that goes takes its answers with it), its items
// made anew each time it opens, alternates shown while Alt is held, and
// its shortcuts given up while keys go to the remote side. Main thread.

#include <QMenu>
#include <memory>
#include <vector>

#include "base/logging/logger.h"
#include "config/i18n/translation_source.h"
#include "ui/session/menus/menu_delegate.h"
#include "ui/session/menus/menu_rows.h"

namespace ui {

class session_menu_t : public QMenu {
 public:
  explicit session_menu_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void set_delegate(std::weak_ptr<i_menu_delegate_t> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<i_menu_delegate_t> delegate() const { return delegate_.lock(); }

  // Its items anew from the session's answers.
  virtual void rebuild() {}
  // A session permission changed.
  virtual void permission_changed() {}

  // Off: shortcuts are kept aside (and items made later keep theirs aside
  // too) until switched on again.
  void set_shortcuts_on(bool on);
  bool shortcuts_on() const { return shortcuts_on_; }
  // Each alternate in its primary's place, or back.
  void show_alternates(bool shown);
  bool alternates_shown() const { return alternates_shown_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // Removes every item and loads the rows.
  void load(const std::vector<menu_row_t>& rows);
  // Adds rows after the items there are.
  void append(const std::vector<menu_row_t>& rows);
  app::i_ui_texts_t& texts() { return texts_; }

 private:
  base::logger_t logger_{"menus"};
  app::i_ui_texts_t& texts_;
  std::weak_ptr<i_menu_delegate_t> delegate_;
  bool shortcuts_on_ = true;
  bool alternates_shown_ = false;
};

}  // namespace ui
