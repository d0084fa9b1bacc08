#include "ui/session/windows/keyboard_capture.h"

#include <QCoreApplication>
#include <QWindow>

#include "ui/session/windows/key_translation.h"

namespace ui {

std::unique_ptr<keyboard_grab_t::token_t> keyboard_grab_t::begin() {
  if (count_++ == 0 && grab_) grab_();
  return std::make_unique<token_t>(*this);
}

void keyboard_grab_t::end() {
  if (count_ == 0) return;
  if (--count_ == 0 && release_) release_();
}

keyboard_capture_t::keyboard_capture_t(keyboard_grab_t& grab, forward_t forward)
    : grab_(grab), forward_(std::move(forward)) {}

keyboard_capture_t::~keyboard_capture_t() { release(); }

void keyboard_capture_t::capture(QWidget* window, const capture_settings_t& settings) {
  if (captured_) return;
  window_ = window;
  settings_ = settings;
  if (settings_.suppress_keys && !token_) token_ = grab_.begin();
  QCoreApplication::instance()->installEventFilter(this);
  captured_ = true;
}

void keyboard_capture_t::release() {
  host_down_ = false;
  token_.reset();
  if (captured_) QCoreApplication::instance()->removeEventFilter(this);
  captured_ = false;
}

bool keyboard_capture_t::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) return override_shortcut(watched, event);
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // Key events reach the window first and its widgets after; only the
  // first delivery counts, for the captured window only.
  if (!watched->isWindowType() || !window_ || watched != window_->window()->windowHandle()) {
    return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  if (settings_.host_key && key->nativeScanCode() == x_key_right_super) {
    host_down_ = event->type() == QEvent::KeyPress;
    // The desktop's shortcuts are back while the host key is held.
    if (host_down_) {
      token_.reset();
    } else if (settings_.suppress_keys && !token_) {
      token_ = grab_.begin();
    }
    return false;
  }
  if (!goes_to_peer(*key)) return false;
  if (forward_) forward_(key);
  return true;
}

bool keyboard_capture_t::goes_to_peer(const QKeyEvent& key) const {
  if (host_down_) return false;
  if (settings_.host_key && key.nativeScanCode() == x_key_right_super) return false;
  return settings_.suppress_keys || !key.modifiers().testFlag(Qt::MetaModifier);
}

// The menus' shortcuts use Ctrl, as the desktop's do: a key the peer gets
// is kept from them, so Ctrl+C copies on the peer. Qt asks the focused
// widget before a shortcut fires.
bool keyboard_capture_t::override_shortcut(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !window_ || widget->window() != window_->window()) return false;
  if (!goes_to_peer(*static_cast<QKeyEvent*>(event))) return false;
  event->accept();
  return true;
}

}  // namespace ui
