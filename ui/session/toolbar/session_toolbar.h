#pragma once
// The toolbar of a session window: the items each panel content shows by
// the build's switches, the status strip it forwards the session's states
// to, the feature buttons in the states the panel computes, and the
// display channels as a row of checkable buttons. Its buttons ask the
// window through `hooks_t`; a button whose hook or menu is not there is
// disabled, so nothing shows as usable that does nothing. Main thread only.

#include <QButtonGroup>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "config/i18n/translation_source.h"
#include "ui/session/toolbar/status_cell.h"
#include "ui/session/toolbar/toolbar_items.h"
#include "ui/widgets/lazy_toolbar.h"

namespace ui {

// The state the panel computes for the chat, whiteboard or record button.
struct button_state_t {
  bool enabled = false;
  QString tooltip;
  // Record button only: recording runs.
  std::optional<bool> active;
};

// One display channel as the toolbar shows it.
struct channel_button_t {
  std::int32_t id = 0;
  bool enabled = true;
  QString tooltip;
  QString label;
};

// The session menus every window shares; null ones stay without a menu.
struct session_menus_t {
  QMenu* display = nullptr;
  QMenu* actions = nullptr;
  QMenu* keyboard = nullptr;
  QMenu* permissions = nullptr;
  QMenu* hamburger = nullptr;
};

class session_toolbar_t : public lazy_toolbar_t {
 public:
  struct hooks_t {
    std::function<void()> address_book;
    std::function<void()> relay_status;
    std::function<void()> chat;
    std::function<void()> toggle_recording;
    std::function<void()> whiteboard;
    std::function<void()> account;
    std::function<void()> new_tab;
    // The index into the channel list last shown.
    std::function<void(int)> channel_pressed;
  };
  using menus_t = session_menus_t;

  session_toolbar_t(app::i_ui_texts_t& texts, toolbar_numbers_t& numbers,
                    std::function<toolbar_switches_t()> switches, const menus_t& menus = {},
                    QWidget* parent = nullptr);

  // Buttons follow: enabled with a hook (and the state the panel gave).
  void set_hooks(hooks_t hooks);
  const hooks_t& hooks() const { return hooks_; }

  void update_items_for_setup(int setup);
  // The items a setup shows by the switches as they read now; also tells
  // the status strip whether its indicators show.
  std::map<QString, bool> visible_items_for(int setup);
  int recent_setup() const { return recent_setup_; }

  // One keyed update from the session panel; unknown keys are ignored.
  void update_object(const QString& key, const QVariant& value);
  void update_button(const QString& id, const button_state_t& state);
  void set_remote_user(const QString& name);
  void show_monitor_buttons(const std::vector<channel_button_t>& channels, std::int32_t selected);
  void update_chat_button(bool unread, bool window_focused);
  void clipboard_files_cancelled() { cell_->clipboard_files_cancelled(); }

  status_cell_t& status_cell() { return *cell_; }
  QToolButton* button(const QString& id) const;
  QWidget& channels() { return *channels_; }
  // A segment's "image" property names the picture it shows now.
  const std::vector<QToolButton*>& channel_buttons() const { return channel_buttons_; }
  // The chat button's picture: "chat" or "chat_message".
  const QString& chat_image() const { return chat_image_; }

 private:
  QToolButton* add_button(const QString& id, const char* tooltip_key,
                          std::function<void()> hooks_t::*hook);
  void restore_tooltip(const QString& id);
  // Enabled when the panel's state allows it and a press does something.
  void apply_enabled(const QString& id);

  app::i_ui_texts_t& texts_;
  std::function<toolbar_switches_t()> switches_;
  hooks_t hooks_;
  status_cell_t* cell_;
  QWidget* channels_;
  QButtonGroup group_;
  std::vector<QToolButton*> channel_buttons_;
  std::map<QString, QToolButton*> buttons_;
  std::map<QString, std::function<void()> hooks_t::*> hook_of_;
  // The panel's last state of a feature button; true until it gives one.
  std::map<QString, bool> available_;
  QString chat_image_ = QStringLiteral("chat");
  int recent_setup_ = -1;
};

}  // namespace ui
