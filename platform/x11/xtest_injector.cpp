#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/clock_source.h"
#include "platform/input/input_injector.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

constexpr int max_wheel_steps = 64;
// How long a remapping may take to come back as a notify.
constexpr std::uint64_t mapping_notify_wait_us = 500'000;
// A spare key is lent anew only this long after its last stroke, so that
// clients have read that stroke with the mapping it was made under.
constexpr std::uint64_t spare_reuse_age_us = 100'000;

struct stroke_t {
  KeyCode keycode = 0;
  bool shifted = false;
  // Caps Lock was let go for the stroke and is locked again after it.
  bool unlocked = false;
};

class xtest_injector_t : public i_input_injector_t {
 public:
  xtest_injector_t(x11::display_ptr_t display, int xkb_event_base)
      : display_(std::move(display)), xkb_event_base_(xkb_event_base) {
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
        lock_caps(event.down);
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
    const std::optional<KeyCode> key = find_on_layout(static_cast<KeySym>(keysym), false);
    if (!key || lookup(*key, core_state() & ~(ShiftMask | LockMask)) != keysym) {
      return std::nullopt;
    }
    return *key;
  }

  void prepare_keysyms(const std::vector<std::uint32_t>& keysyms) override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return;
    // The keys of a whole text are lent at once, before any is struck: a
    // client takes the changes of a burst together at its next key. Changes
    // that came while a client was still fetching earlier ones could be
    // missed by it.
    std::set<KeySym> seen;
    std::size_t lent = 0;
    for (const std::uint32_t value : keysyms) {
      const auto keysym = static_cast<KeySym>(value);
      if (!seen.insert(keysym).second) continue;
      std::optional<KeyCode> key = find_on_layout(keysym, true);
      if (!key) {
        if (lent >= spare_.size()) continue;
        key = lend_spare_key(keysym, false);
        if (!key) continue;
        ++lent;
      }
      // Kept from the batch's own later lendings.
      note_spare_stroke(*key);
    }
    if (lent == 0) return;
    // The server has made every change and told its clients once it
    // answers.
    XSync(d, False);
    refresh_keymap();
  }

  std::optional<bool> caps_locked() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    return (state.locked_mods & LockMask) != 0;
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

  void lock_caps(bool on) {
    XkbLockModifiers(display_.get(), XkbUseCoreKbd, LockMask, on ? LockMask : 0);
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
    std::optional<KeyCode> key = find_on_layout(keysym, true);
    if (!key) key = lend_spare_key(keysym);
    if (!key) return false;
    note_spare_stroke(*key);
    // No modifier we may add gives it (Shift held for a lower-case
    // letter): the key as it stands.
    const stroke_t stroke = plan_stroke(*key, keysym).value_or(stroke_t{*key, false, false});
    if (stroke.unlocked) lock_caps(false);
    if (stroke.shifted) XTestFakeKeyEvent(d, shift_keycode_, True, 0);
    XTestFakeKeyEvent(d, stroke.keycode, True, 0);
    // The press carries the state it was made with; the lock is the
    // sender's again for what follows.
    if (stroke.unlocked) lock_caps(true);
    strokes_[keysym] = stroke;
    return true;
  }

  // The keysym a client reading `key` under `state` gets, as Xlib gives it
  // to every client (the key type's levels, then Caps Lock on letters).
  KeySym lookup(KeyCode key, unsigned int state) {
    XKeyEvent event{};
    event.type = KeyPress;
    event.display = display_.get();
    event.keycode = key;
    event.state = state;
    KeySym keysym = NoSymbol;
    char text[16];
    XLookupString(&event, text, sizeof text, &keysym, nullptr);
    return keysym;
  }

  // Modifiers and group as the next key event will carry them.
  unsigned int core_state() {
    XkbStateRec state{};
    if (XkbGetState(display_.get(), XkbUseCoreKbd, &state) != Success) return 0;
    return XkbBuildCoreState(state.compat_state, state.group);
  }

  // Which of Shift and Caps Lock the key needs so that the client reads the
  // keysym itself: a locked Caps Lock would turn the case of a letter.
  std::optional<stroke_t> plan_stroke(KeyCode key, KeySym keysym) {
    const unsigned int state = core_state();
    const bool shift_held = (state & ShiftMask) != 0;
    const bool locked = (state & LockMask) != 0;
    struct option_t {
      bool shift;
      bool unlock;
    };
    const option_t options[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const option_t& option : options) {
      if (option.unlock && !locked) continue;
      if (option.shift && (shift_held || shift_keycode_ == 0)) continue;
      unsigned int mods = state;
      if (option.shift) mods |= ShiftMask;
      if (option.unlock) mods &= ~static_cast<unsigned int>(LockMask);
      if (lookup(key, mods) == keysym) return stroke_t{key, option.shift, option.unlock};
    }
    return std::nullopt;
  }

  void turn_wheel(std::int32_t steps, unsigned int back, unsigned int forward) {
    const unsigned int button = steps < 0 ? back : forward;
    const int count = std::min(max_wheel_steps, steps < 0 ? -steps : steps);
    for (int i = 0; i < count; ++i) {
      XTestFakeButtonEvent(display_.get(), button, True, 0);
      XTestFakeButtonEvent(display_.get(), button, False, 0);
    }
  }

  // Mapping changes (our own lent keys, another layout) arrive as XKB
  // events; any event means the copy is stale. True when one came.
  bool take_mapping_events() {
    Display* d = display_.get();
    bool stale = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      stale = true;
    }
    if (stale) refresh_keymap();
    return stale;
  }

  // The first key whose first two levels of the active group hold the
  // keysym; keys we lent count only with `lent_too`.
  std::optional<KeyCode> find_on_layout(KeySym keysym, bool lent_too) {
    Display* d = display_.get();
    take_mapping_events();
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
          return static_cast<KeyCode>(key);
        }
      }
    }
    return std::nullopt;
  }

  // Every free key code is a spare, lent to the keysym of the key struck
  // longest ago, so a client that reads the mapping late still finds the
  // keysym of any recent stroke. A key still held is not taken.
  // `paced`: waits for the change's notify before the key is struck.
  std::optional<KeyCode> lend_spare_key(KeySym keysym, bool paced = true) {
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < spare_.size(); ++i) {
      if (held_.count(spare_[i].key) != 0 || stroke_holds(spare_[i].key)) continue;
      if (!oldest || spare_[i].struck < spare_[*oldest].struck) oldest = i;
    }
    if (!oldest) return std::nullopt;
    spare_key_t& spare = spare_[*oldest];
    if (spare.struck != 0) {
      const std::uint64_t age = system_monotonic_us() - spare.struck_us;
      if (age < spare_reuse_age_us) {
        ::poll(nullptr, 0, static_cast<int>((spare_reuse_age_us - age) / 1000) + 1);
      }
    }
    if (!map_spare_key(spare.key, keysym)) return std::nullopt;
    lent_[spare.key] = keysym;
    if (paced) wait_for_mapping_notify();
    return spare.key;
  }

  // Xlib refetches only the keys a map notify names, when a client next
  // looks a key up, and drops the notifies that arrive while that fetch
  // runs. Every change names the whole run of spare keys, so any fetch
  // after one of ours takes all spare keys as they are then, including
  // changes whose notify it dropped. The keys between are sent as they
  // stand; the grab keeps another client from changing them meanwhile.
  bool map_spare_key(KeyCode key, KeySym keysym) {
    Display* d = display_.get();
    XGrabServer(d);
    refresh_keymap();
    bool ok = false;
    if (keymap_ != nullptr) {
      KeySym core[2] = {keysym, keysym};
      int types[XkbNumKbdGroups] = {};
      KeySym syms[XkbMaxSymsPerKey] = {};
      // The key types the server gives the same symbols set by the core
      // request; the symbols come two or more a group.
      const int groups = XkbKeyTypesForCoreSymbols(keymap_, 2, core, 0, types, syms);
      int width = 2;
      for (int group = 0; group < groups; ++group) {
        width = std::max(width, static_cast<int>(keymap_->map->types[types[group]].num_levels));
      }
      KeySym* to = groups > 0 ? XkbResizeKeySyms(keymap_, key, groups * width) : nullptr;
      if (to != nullptr) {
        std::copy(syms, syms + groups * width, to);
        XkbSymMapRec& entry = keymap_->map->key_sym_map[key];
        for (int group = 0; group < groups; ++group) {
          entry.kt_index[group] = static_cast<unsigned char>(types[group]);
        }
        entry.group_info = static_cast<unsigned char>(XkbSetNumGroups(0, groups));
        entry.width = static_cast<unsigned char>(width);
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = spare_.front().key;
        changes.num_key_syms =
            static_cast<unsigned char>(spare_.back().key - spare_.front().key + 1);
        ok = XkbChangeMap(d, keymap_, &changes) == True;
      }
    }
    XUngrabServer(d);
    XFlush(d);
    return ok;
  }

  void note_spare_stroke(KeyCode key) {
    for (spare_key_t& spare : spare_) {
      if (spare.key != key) continue;
      spare.struck = ++strokes_made_;
      spare.struck_us = system_monotonic_us();
    }
  }

  bool stroke_holds(KeyCode key) const {
    return std::any_of(strokes_.begin(), strokes_.end(),
                       [&](const auto& entry) { return entry.second.keycode == key; });
  }

  // Paces remapping: the next change waits until the server has told its
  // clients of this one (its notify has reached us too).
  void wait_for_mapping_notify() {
    Display* d = display_.get();
    XFlush(d);
    const std::uint64_t end = system_monotonic_us() + mapping_notify_wait_us;
    bool seen = false;
    while (!seen && !x11::connection_lost(d)) {
      while (!seen && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        seen = event.type == MappingNotify ||
               (event.type == xkb_event_base_ &&
                reinterpret_cast<const XkbAnyEvent&>(event).xkb_type == XkbMapNotify);
      }
      const std::uint64_t now = system_monotonic_us();
      if (seen || now >= end) break;
      pollfd entry{ConnectionNumber(d), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>((end - now) / 1000) + 1);
    }
    refresh_keymap();
  }

  void refresh_keymap() {
    if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
    keymap_ = XkbGetMap(display_.get(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }

  void find_spare_keys() {
    if (keymap_ == nullptr) return;
    for (int key = min_keycode_; key <= max_keycode_; ++key) {
      if (XkbKeyNumSyms(keymap_, key) == 0) spare_.push_back({static_cast<KeyCode>(key), 0, 0});
    }
  }

  struct spare_key_t {
    KeyCode key = 0;
    // Its last stroke, as a count of strokes on spare keys (0: none) and
    // as a time.
    std::uint64_t struck = 0;
    std::uint64_t struck_us = 0;
  };

  std::mutex lock_;
  x11::display_ptr_t display_;
  int xkb_event_base_ = 0;
  int min_keycode_ = 8;
  int max_keycode_ = 255;
  KeyCode shift_keycode_ = 0;
  XkbDescPtr keymap_ = nullptr;
  std::vector<spare_key_t> spare_;
  std::uint64_t strokes_made_ = 0;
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
  int opcode = 0;
  int xkb_event_base = 0;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(display.get(), &opcode, &xkb_event_base, &error_base, &major, &minor)) {
    return nullptr;
  }
  return std::make_unique<xtest_injector_t>(std::move(display), xkb_event_base);
}

}  // namespace platform
