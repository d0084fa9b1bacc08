#pragma once
// What every settings page is: a widget that answers its title, icon,
// hidden test and protection without building its controls, builds them
// the first time it is shown, and lays them out again when the window's
// lock changes.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/settings/settings_context.h"

namespace ui {

class settings_window_t;

class settings_page_t : public QWidget {
 public:
  explicit settings_page_t(const settings_context_t& context) : context_(context) {}

  virtual QString page_title() const = 0;
  virtual QIcon page_icon() const { return QIcon(); }
  virtual bool is_hidden() const = 0;
  virtual bool is_protected() const = 0;
  // After the page is shown and after an unlock.
  virtual void update_locked_state() {}

  // Builds the controls once; the window calls it before it shows the page.
  void load() {
    if (loaded_) return;
    loaded_ = true;
    build();
  }
  bool is_loaded() const { return loaded_; }

  // Null when the page is shown outside the settings window.
  settings_window_t* presenter() const { return presenter_; }
  void set_presenter(settings_window_t* window) { presenter_ = window; }

 protected:
  virtual void build() = 0;
  // The presenting window is locked (never outside it).
  bool window_locked() const;

  const settings_context_t& context() const { return context_; }

 private:
  settings_context_t context_;
  settings_window_t* presenter_ = nullptr;
  bool loaded_ = false;
};

}  // namespace ui
