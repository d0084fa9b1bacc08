#pragma once
// The part of a session window a session panel acts on: the content stack
// with its dialog page, and the remote view's page once there is one.

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "ui/session/panel/content_stack.h"
#include "ui/session/panel/dialog_view.h"

namespace ui {

class panel_view_t : public QWidget {
 public:
  explicit panel_view_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  content_stack_t& stack() { return *stack_; }
  dialog_view_t& dialog() { return *dialog_; }
  // Any thread: the window is the active window of the desktop.
  bool window_active() const { return window_active_->load(); }
  std::shared_ptr<std::atomic<bool>> active_flag() const { return window_active_; }
  // Main thread: told of each permission change the panel applies.
  void set_permission_hook(std::function<void(std::uint32_t)> hook) {
    permission_hook_ = std::move(hook);
  }
  void permission_changed(std::uint32_t permission) {
    if (permission_hook_) permission_hook_(permission);
  }
  // Main thread: the session asks whether the compose field is needed now
  // (its keyboard mode changed).
  void set_compose_hook(std::function<void()> hook) { compose_hook_ = std::move(hook); }
  void compose_check() {
    if (compose_hook_) compose_hook_();
  }
  // Main thread: told of each display channel the session registers (its
  // id and name) and of the channel it shows from now on.
  struct channel_hooks_t {
    std::function<void(std::int32_t id, const QString& name)> registered;
    std::function<void(std::int32_t id)> shown;
  };
  void set_channel_hooks(channel_hooks_t hooks) { channel_hooks_ = std::move(hooks); }
  void channel_registered(std::int32_t id, const QString& name) {
    if (channel_hooks_.registered) channel_hooks_.registered(id, name);
  }
  void channel_shown(std::int32_t id) {
    if (channel_hooks_.shown) channel_hooks_.shown(id);
  }
  // Main thread: told of the session's whiteboard tool after each change.
  void set_tool_hook(std::function<void(std::uint8_t)> hook) { tool_hook_ = std::move(hook); }
  void whiteboard_tool_changed(std::uint8_t tool) {
    if (tool_hook_) tool_hook_(tool);
  }
  // Main thread: told when the session's recording starts or stops.
  void set_recording_hook(std::function<void(bool)> hook) { recording_hook_ = std::move(hook); }
  void recording_changed(bool on) {
    if (recording_hook_) recording_hook_(on);
  }

 protected:
  bool event(QEvent* event) override;

 private:
  content_stack_t* stack_;
  dialog_view_t* dialog_;
  std::shared_ptr<std::atomic<bool>> window_active_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::uint32_t)> permission_hook_;
  std::function<void()> compose_hook_;
  channel_hooks_t channel_hooks_;
  std::function<void(bool)> recording_hook_;
  std::function<void(std::uint8_t)> tool_hook_;
};

}  // namespace ui
