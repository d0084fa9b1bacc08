#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/input/input_injector.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

// Keys lent to keysyms the layout lacks. A few in turn, so a client that
// reads the mapping late still finds the keysym of a recent stroke.
constexpr std::size_t spare_key_count = 4;
constexpr int max_wheel_steps = 64;

struct stroke_t {
  KeyCode keycode = 0;
  bool shifted = false;
};

class xtest_injector_t : public i_input_injector_t {
 public:
  explicit xtest_injector_t(x11::display_ptr_t display) : display_(std::move(display)) {
    Display* d = display_.get();
    XDisplayKeycodes(d, &min_keycode_, &max_keycode_);
    XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    shift_keycode_ = XKeysymToKeycode(d, XK_Shift_L);
    refresh_keymap();
    find_spare_keys();
  }

  ~xtest_injector_t() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (!x11::connection_lost(d)) {
      for (KeyCode key : held_) XTestFakeKeyEvent(d, key, False, 0);
      for (const auto& [key, sym] : lent_) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(d, key, 2, none, 1);
      }
      XSync(d, False);
    }
    if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
  }

  bool inject(const input_event_t& event) override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return false;
    bool ok = true;
    switch (event.kind) {
      case input_event_t::kind_t::key:
        ok = inject_keysym(static_cast<KeySym>(event.code), event.down);
        break;
      case input_event_t::kind_t::keycode:
        ok = press_key(event.code, event.down);
        break;
      case input_event_t::kind_t::pointer_move:
        XTestFakeMotionEvent(d, -1, event.x, event.y, 0);
        break;
      case input_event_t::kind_t::button:
        if (event.code < 1 || event.code > 3) return false;
        XTestFakeButtonEvent(d, event.code, event.down ? True : False, 0);
        break;
      case input_event_t::kind_t::wheel:
        turn_wheel(event.y, 4, 5);
        turn_wheel(event.x, 6, 7);
        break;
      case input_event_t::kind_t::caps_lock:
        XkbLockModifiers(d, XkbUseCoreKbd, LockMask, event.down ? LockMask : 0);
        break;
      case input_event_t::kind_t::activity:
        XResetScreenSaver(d);
        XForceScreenSaver(d, ScreenSaverReset);
        break;
    }
    XFlush(d);
    return ok && !x11::connection_lost(d);
  }

  std::optional<std::uint32_t> keycode_of(std::uint32_t keysym) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (x11::connection_lost(display_.get())) return std::nullopt;
    const std::optional<stroke_t> stroke = find_on_layout(static_cast<KeySym>(keysym), false);
    if (!stroke || stroke->shifted) return std::nullopt;
    return stroke->keycode;
  }

 private:
  bool press_key(std::uint32_t keycode, bool down) {
    if (keycode < static_cast<std::uint32_t>(min_keycode_) ||
        keycode > static_cast<std::uint32_t>(max_keycode_)) {
      return false;
    }
    const auto key = static_cast<KeyCode>(keycode);
    XTestFakeKeyEvent(display_.get(), key, down ? True : False, 0);
    if (down) {
      held_.insert(key);
    } else {
      held_.erase(key);
    }
    return true;
  }

  bool inject_keysym(KeySym keysym, bool down) {
    Display* d = display_.get();
    if (!down) {
      const auto made = strokes_.find(keysym);
      if (made == strokes_.end()) return true;
      const stroke_t stroke = made->second;
      strokes_.erase(made);
      XTestFakeKeyEvent(d, stroke.keycode, False, 0);
      if (stroke.shifted) XTestFakeKeyEvent(d, shift_keycode_, False, 0);
      return true;
    }
    std::optional<stroke_t> stroke = find_on_layout(keysym, true);
    if (!stroke) stroke = lend_spare_key(keysym);
    if (!stroke) return false;
    // Shift held already gives the second level by itself.
    if (stroke->shifted && held_.count(shift_keycode_) == 0 && shift_keycode_ != 0) {
      XTestFakeKeyEvent(d, shift_keycode_, True, 0);
    } else {
      stroke->shifted = false;
    }
    XTestFakeKeyEvent(d, stroke->keycode, True, 0);
    strokes_[keysym] = *stroke;
    return true;
  }

  void turn_wheel(std::int32_t steps, unsigned int back, unsigned int forward) {
    const unsigned int button = steps < 0 ? back : forward;
    const int count = std::min(max_wheel_steps, steps < 0 ? -steps : steps);
    for (int i = 0; i < count; ++i) {
      XTestFakeButtonEvent(display_.get(), button, True, 0);
      XTestFakeButtonEvent(display_.get(), button, False, 0);
    }
  }

  // The first of the two levels of the active group that gives the keysym;
  // keys we lent count only with `lent_too`.
  std::optional<stroke_t> find_on_layout(KeySym keysym, bool lent_too) {
    Display* d = display_.get();
    // Mapping changes (our own lent keys, another layout) arrive as XKB
    // events; any event means the copy is stale.
    bool stale = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      stale = true;
    }
    if (stale) refresh_keymap();
    if (keymap_ == nullptr) return std::nullopt;
    XkbStateRec state{};
    const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    for (int level = 0; level < 2; ++level) {
      for (int key = min_keycode_; key <= max_keycode_; ++key) {
        const int groups = XkbKeyNumGroups(keymap_, key);
        if (groups == 0 || (!lent_too && lent_.count(static_cast<KeyCode>(key)) != 0)) continue;
        const int in_group = group < groups ? group : 0;
        if (level >= XkbKeyGroupWidth(keymap_, key, in_group)) continue;
        if (XkbKeySymEntry(keymap_, key, level, in_group) == keysym) {
          return stroke_t{static_cast<KeyCode>(key), level == 1};
        }
      }
    }
    return std::nullopt;
  }

  std::optional<stroke_t> lend_spare_key(KeySym keysym) {
    if (spare_.empty()) return std::nullopt;
    const KeyCode key = spare_[next_spare_];
    next_spare_ = (next_spare_ + 1) % spare_.size();
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_.get(), key, 2, syms, 1);
    lent_[key] = keysym;
    return stroke_t{key, false};
  }

  void refresh_keymap() {
    if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
    keymap_ = XkbGetMap(display_.get(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }

  void find_spare_keys() {
    if (keymap_ == nullptr) return;
    for (int key = max_keycode_; key >= min_keycode_ && spare_.size() < spare_key_count; --key) {
      if (XkbKeyNumSyms(keymap_, key) == 0) spare_.push_back(static_cast<KeyCode>(key));
    }
  }

  std::mutex lock_;
  x11::display_ptr_t display_;
  int min_keycode_ = 8;
  int max_keycode_ = 255;
  KeyCode shift_keycode_ = 0;
  XkbDescPtr keymap_ = nullptr;
  std::vector<KeyCode> spare_;
  std::size_t next_spare_ = 0;
  std::map<KeyCode, KeySym> lent_;
  std::map<KeySym, stroke_t> strokes_;
  std::set<KeyCode> held_;
};

}  // namespace

std::unique_ptr<i_input_injector_t> make_x11_input_injector() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return nullptr;
  }
  return std::make_unique<xtest_injector_t>(std::move(display));
}

}  // namespace platform
