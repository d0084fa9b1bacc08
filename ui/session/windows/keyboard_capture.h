#pragma once
// The remote view's hold on the keyboard while it shows the remote screen:
// an application event filter takes the key events of its window away from
// the local application and hands them to the view, and with
// "tq.image.suppress_keys" the window also grabs the keyboard so that the
// desktop's own shortcuts reach the peer. The grab is one counted token
// shared by every session window, released on every way out (release,
// destruction). The host key (right Super, with "tq.image.enable_hostkey")
// never reaches the peer: while it is held every key stays local and the
// grab is let go.

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>

namespace ui {

// Counts the holders of the keyboard grab; the first grabs, the last lets
// go. Main thread only.
class keyboard_grab_t {
 public:
  class token_t {
   public:
    explicit token_t(keyboard_grab_t& owner) : owner_(owner) {}
    ~token_t() { owner_.end(); }
    token_t(const token_t&) = delete;
    token_t& operator=(const token_t&) = delete;

   private:
    keyboard_grab_t& owner_;
  };

  // What grabbing and letting go do (a window's grabKeyboard and
  // releaseKeyboard).
  keyboard_grab_t(std::function<void()> grab, std::function<void()> release)
      : grab_(std::move(grab)), release_(std::move(release)) {}

  std::unique_ptr<token_t> begin();
  std::size_t count() const { return count_; }

 private:
  void end();

  std::function<void()> grab_;
  std::function<void()> release_;
  std::size_t count_ = 0;
};

struct capture_settings_t {
  bool suppress_keys = false;
  bool host_key = false;
};

class keyboard_capture_t : public QObject {
 public:
  using forward_t = std::function<void(QKeyEvent* event)>;

  // `grab` outlives the capture; `forward` gets the captured key events.
  keyboard_capture_t(keyboard_grab_t& grab, forward_t forward);
  ~keyboard_capture_t() override;

  // The key events of `window`'s window; a capture while captured keeps
  // the settings it was made with.
  void capture(QWidget* window, const capture_settings_t& settings);
  void release();
  bool captured() const { return captured_; }
  bool host_key_down() const { return host_down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool goes_to_peer(const QKeyEvent& key) const;
  bool override_shortcut(QObject* watched, QEvent* event);

  keyboard_grab_t& grab_;
  forward_t forward_;
  QPointer<QWidget> window_;
  capture_settings_t settings_;
  bool captured_ = false;
  bool host_down_ = false;
  std::unique_ptr<keyboard_grab_t::token_t> token_;
};

}  // namespace ui
