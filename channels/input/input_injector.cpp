/*
 * Turns the remote user's keys, characters, texts and pointer actions into platform events, all
 * handed over through send, which also counts them. Typed text and legacy keys are rebuilt as key
 * events and go through inject_key_event, so the window guard, the pending activity, Caps Lock and
 * the shortcut rule apply to them in that order. Pointer events pass the guard and the filters,
 * then always move the pointer before wheel or button follow. The secure attention keys and the
 * modifier releases go straight to send. State is kept under lock_; filter_lock_ covers the guard
 * and the filters and is taken second when both are needed.
 */
#include "channels/input/input_injector.h"

#include <algorithm>

#include "channels/input/key_codes.h"
#include "platform/clock_source.h"

namespace app {

namespace {

using event_t = platform::input_event_t;
using kind_t = platform::input_event_t::kind_t;

// Caps Lock is on at the sender.
constexpr std::uint16_t caps_lock_flag = 1;

// The keys that inject_physical_key tracks in held_modifiers_. Caps Lock is absent because that
// method returns before the tracking when it meets it.
constexpr key_code_t modifier_keys[] = {KC_LSHIFT, KC_RSHIFT, KC_LCTRL, KC_RCTRL,
                                        KC_LALT,   KC_RALT,   KC_LWIN,  KC_RWIN};

bool is_modifier(key_code_t key) {
  return std::find(std::begin(modifier_keys), std::end(modifier_keys), key) !=
         std::end(modifier_keys);
}

// Next scalar value of UTF-8 text; malformed bytes read as U+FFFD.
std::uint32_t next_character(std::string_view text, std::size_t& at) {
  // The lead byte is consumed before any check, so each call moves on by at least one byte and the
  // callers' loops end. The caller must make sure that at lies inside the text.
  const auto lead = static_cast<unsigned char>(text[at++]);
  int extra = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  // A byte that does not continue the sequence is left unread and starts the next character: C3 41
  // reads as U+FFFD and then as 'A'.
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  // Indexed by the number of continuation bytes. A value that would have fitted a shorter form is
  // malformed: C0 80 decodes to 0, below 0x80, and reads as U+FFFD. Surrogates and values past the
  // Unicode range are turned away here too.
  static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0xFFFD;
  }
  return value;
}

}  // namespace

std::uint32_t keysym_of_character(std::uint32_t character) {
  switch (character) {
    case '\b':
      return 0xff08;  // BackSpace
    case '\t':
      return 0xff09;  // Tab
    case '\n':
    case '\r':
      return 0xff0d;  // Return
    case 0x1b:
      return 0xff1b;  // Escape
    case 0x7f:
      return 0xffff;  // Delete
    default:
      break;
  }
  // The control characters that have a key were answered by the switch; the others, and 0x80 to
  // 0x9F, have no keysym.
  if (character < 0x20 || (character >= 0x80 && character < 0xA0)) return 0;
  if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  // Latin-1 values are their own keysyms, so 'A' stays 0x41. Higher ones get bit 24 set, which no
  // Unicode value reaches: U+20AC becomes 0x010020AC.
  if (character < 0x100) return character;
  return 0x01000000 | character;
}

// The platform pointer is kept but not owned, so the platform injector must outlive this object.
input_injector_t::input_injector_t(platform::i_input_injector_t* platform,
                                   input_injector_options_t options)
    : logger_("input_injector"), platform_(platform), options_(options) {}

// Counts before handing over, so a refused event is counted as well. Callers hold lock_, which
// protects the counter and keeps the events in order.
bool input_injector_t::send(const event_t& event) {
  ++injected_;
  return platform_->inject(event);
}

void input_injector_t::declare_activity_if_pending() {
  if (!declare_activity_pending_) return;
  // Cleared first, so one request gives one activity event whatever the platform answers.
  declare_activity_pending_ = false;
  send(event_t{kind_t::activity, 0, false, 0, 0});
}

// Sends nothing itself; the next key or pointer event that gets as far as the activity check does.
void input_injector_t::declare_activity_on_next_input() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  declare_activity_pending_ = true;
}

bool input_injector_t::inject_key_event(const key_event_t& event) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const bool down = (event.flags & key_event_t::flag_key_up) == 0;
  if (down) {
    // Releases still pass, so no key stays down.
    std::lock_guard<std::mutex> filter_guard(filter_lock_);
    // The guard is asked with filter_lock_ held, so holds_keys must not call back into the methods
    // that take that lock. A press stopped here neither declares activity nor touches Caps Lock.
    if (guard_ != nullptr && guard_->holds_keys()) {
      logger_.info("a key held back: a guarded window has the focus");
      return false;
    }
  }
  declare_activity_if_pending();
  // The lock is brought in line before the key is sent, so the key already acts under the sender's
  // lock state.
  if (event.kind <= key_event_t::op_char) follow_caps_lock(event);
  // Read before this event changes the list: the first press of a Super key itself sees false
  // here.
  const bool super_held =
      std::find_if(held_modifiers_.begin(), held_modifiers_.end(), [](key_code_t key) {
        return key == KC_LWIN || key == KC_RWIN;
      }) != held_modifiers_.end();
  if (withhold_shortcut(event, super_held)) return !down;
  // With Super held a shortcut means the key, not its character.
  if (super_held && event.key != 0) return inject_physical_key(event);
  // Reached without Super, or for a character that came without a key code.
  switch (event.kind) {
    case key_event_t::op_char:
      return inject_character(event.character, down);
    case key_event_t::op_char_key:
      return inject_layout_character(event.character, down);
    case key_event_t::op_key:
      return inject_physical_key(event);
    default:
      return false;
  }
}

// Presses are judged by the setting, releases only by what was recorded at the press. A change of
// the setting during a stroke therefore cannot split it.
bool input_injector_t::withhold_shortcut(const key_event_t& event, bool super_held) {
  const bool down = (event.flags & key_event_t::flag_key_up) == 0;
  const auto withheld = std::find(withheld_.begin(), withheld_.end(), event.key);
  if (!down) {
    // A character without a key: held back with the Super key it came with.
    if (event.key == 0) {
      return super_held && std::any_of(withheld_.begin(), withheld_.end(), [](key_code_t key) {
               return key == KC_LWIN || key == KC_RWIN;
             });
    }
    // The press went through, so the release must too, or the key would stay down on the desktop.
    if (withheld == withheld_.end()) return false;
    withheld_.erase(withheld);
    // inject_physical_key never sees this release, so the Super key has to leave the held list
    // here. Otherwise later characters would still be taken as shortcuts.
    if (event.key == KC_LWIN || event.key == KC_RWIN) {
      held_modifiers_.erase(std::remove(held_modifiers_.begin(), held_modifiers_.end(), event.key),
                            held_modifiers_.end());
    }
    return true;
  }
  const bool super_key =
      event.kind == key_event_t::op_key && (event.key == KC_LWIN || event.key == KC_RWIN);
  // Ordinary keys leave here without the setting being asked.
  if (!super_key && !super_held) return false;
  if (options_.desktop_shortcuts && options_.desktop_shortcuts()) return false;
  // A Super key held back still counts as held, so the keys pressed with
  // it are taken as a shortcut and not typed as characters.
  if (super_key && std::find(held_modifiers_.begin(), held_modifiers_.end(), event.key) ==
                       held_modifiers_.end()) {
    held_modifiers_.push_back(event.key);
  }
  // Logged once per stroke, not per repeat.
  if (event.key != 0 && withheld == withheld_.end()) {
    // A character without a key has nothing to record; its release is recognised by the Super key
    // in this list. A repeat finds its key already there, so one release is enough to clear it.
    withheld_.push_back(event.key);
    logger_.info("key %s held back: the remote user's system shortcuts are off",
                 key_name(event.key));
  }
  return true;
}

void input_injector_t::follow_caps_lock(const key_event_t& event) {
  const bool on = (event.flags & caps_lock_flag) != 0;
  // The local user may have locked or freed it since: the keyboard's own
  // state counts where it can be read.
  const bool locked = platform_->caps_locked().value_or(caps_lock_);
  // Remembered even when no event is needed, as the fallback for platforms that cannot read the
  // keyboard's lock.
  caps_lock_ = on;
  if (on == locked) return;
  send(event_t{kind_t::caps_lock, 0, on, 0, 0});
}

bool input_injector_t::inject_physical_key(const key_event_t& event) {
  const bool down = (event.flags & key_event_t::flag_key_up) == 0;
  // The lock follows the sender's flag; the key itself would toggle it again.
  if (event.key == KC_CAPSLOCK) return true;
  const std::optional<std::uint32_t> keycode = x_keycode_from_key(event.key);
  if (!keycode) {
    // Nothing to post, yet nothing failed: the peer is not told, and the
    // keys it holds stay held.
    logger_.warning("key %s (%u) has no key here", key_name(event.key), event.key);
    return true;
  }
  // A repeated press does not add a second entry, so one release always clears the modifier.
  if (is_modifier(event.key)) {
    const auto held = std::find(held_modifiers_.begin(), held_modifiers_.end(), event.key);
    if (down && held == held_modifiers_.end()) held_modifiers_.push_back(event.key);
    if (!down && held != held_modifiers_.end()) held_modifiers_.erase(held);
  }
  return send(event_t{kind_t::keycode, *keycode, down, 0, 0});
}

// Sends a keysym rather than a keycode. A character without a keysym, such as control character 1,
// is refused and nothing is sent.
bool input_injector_t::inject_character(std::uint32_t character, bool down) {
  const std::uint32_t keysym = keysym_of_character(character);
  if (keysym == 0) return false;
  return send(event_t{kind_t::key, keysym, down, 0, 0});
}

bool input_injector_t::inject_layout_character(std::uint32_t character, bool down) {
  const std::uint32_t keysym = keysym_of_character(character);
  if (keysym == 0) return false;
  // Letters are on their keys as lower case.
  std::uint32_t lookup = keysym;
  // 'Q' (0x51) is looked up as 'q' (0x71). No Shift is added: only the keycode is sent, and the
  // modifiers already held decide the case.
  if (keysym >= 'A' && keysym <= 'Z') lookup = keysym + ('a' - 'A');
  const std::optional<std::uint32_t> keycode = platform_->keycode_of(lookup);
  // Reported as a failure, unlike a physical key without a keycode, which counts as done.
  if (!keycode) return false;
  return send(event_t{kind_t::keycode, *keycode, down, 0, 0});
}

bool input_injector_t::type_text(std::string_view text) {
  // Held for the whole text, so input from another thread cannot land between its characters.
  // inject_key_event takes the lock again, which is why it is recursive.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A first pass gathers the keysyms, so the platform learns of the whole text before its first
  // key. Characters without a keysym are left out and repeated ones stay in.
  std::vector<std::uint32_t> keysyms;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::uint32_t keysym = keysym_of_character(next_character(text, at))) {
      keysyms.push_back(keysym);
    }
  }
  platform_->prepare_keysyms(keysyms);
  for (std::size_t at = 0; at < text.size();) {
    key_event_t event;
    event.kind = key_event_t::op_char;
    event.character = next_character(text, at);
    // Typing also ends at a character without a keysym or when the guard starts holding keys. What
    // was typed before stays: "a", control character 1, "b" types only the "a".
    if (!inject_key_event(event)) return false;
    event.flags = key_event_t::flag_key_up;
    if (!inject_key_event(event)) return false;
  }
  return true;
}

bool input_injector_t::inject_legacy_key(std::uint8_t code, bool released) {
  const std::optional<key_code_t> key = key_from_legacy_code(code);
  // An unknown code is passed over, as a key without a key code is.
  if (!key) return true;
  // Goes in as a physical key, so the guard and the shortcut rule hold for legacy keys as well.
  key_event_t event;
  event.kind = key_event_t::op_key;
  event.key = *key;
  event.flags = released ? key_event_t::flag_key_up : 0;
  return inject_key_event(event);
}

bool input_injector_t::press_secure_attention() {
  if (!options_.secure_attention_keys) {
    logger_.info("secure attention sequence refused by the setting");
    return false;
  }
  logger_.info("secure attention sequence pressed");
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The sequence bypasses the guard and the shortcut rule, so it must declare the activity itself.
  declare_activity_if_pending();
  // The results are dereferenced unchecked: all three keys must keep an entry in the key table.
  const std::uint32_t keys[] = {*x_keycode_from_key(KC_LCTRL), *x_keycode_from_key(KC_LALT),
                                *x_keycode_from_key(KC_DELETE)};
  bool ok = true;
  // send stands left of && so that it runs even after a failure. With the operands swapped, one
  // refused event would skip the rest, releases included.
  for (std::uint32_t key : keys) ok = send(event_t{kind_t::keycode, key, true, 0, 0}) && ok;
  for (int i = 2; i >= 0; --i) ok = send(event_t{kind_t::keycode, keys[i], false, 0, 0}) && ok;
  return ok;
}

void input_injector_t::release_modifiers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Releases all ten, held or not, so modifiers that held_modifiers_ does not know of are let go
  // too.
  for (std::uint32_t keycode : modifier_keycodes) {
    send(event_t{kind_t::keycode, keycode, false, 0, 0});
  }
  // withheld_ is kept, so the late release of a key that was held back is still swallowed.
  held_modifiers_.clear();
  logger_.info("modifiers released");
}

bool input_injector_t::inject_pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons,
                                      std::int16_t wheel, bool filtered) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  declare_activity_if_pending();
  bool consumed = false;
  // Plain moves and button releases never ask the guard, so a drag can end over a guarded window.
  // Unfiltered events are checked as well.
  if ((buttons & any_press) != 0 || wheel != 0) {
    std::lock_guard<std::mutex> filter_guard(filter_lock_);
    consumed = guard_ != nullptr && guard_->blocks_pointer(x, y, buttons);
    if (consumed) logger_.info("a press held off a guarded window");
  }
  // Filters do not see what the guard took, and the first one to consume ends the round. They run
  // under filter_lock_ and must not add or remove filters from inside the call.
  if (filtered && !consumed) {
    std::lock_guard<std::mutex> filter_guard(filter_lock_);
    for (i_pointer_filter_t* filter : filters_) {
      if (filter->filter_pointer(x, y, buttons, wheel)) {
        consumed = true;
        break;
      }
    }
  }
  // Wheel turns are button clicks where the pointer is: it moves first.
  // A drag is a move with the button held: the server keeps the button.
  send(event_t{kind_t::pointer_move, 0, false, x, y});
  // A consumed event has still moved the pointer; only its wheel and button parts are dropped.
  if (consumed) return false;
  if (wheel != 0) {
    // Positive turns away from the user: up, or right on the second axis.
    const std::int32_t step = options_.wheel_step > 0 ? options_.wheel_step : 1;
    // The sign flips because positive steps turn the other way: with a step of 120, wheel 240
    // gives -2. The division drops the remainder, so wheel 30 gives 0 and is raised to one full
    // step, -1.
    std::int32_t steps = -wheel / step;
    if (steps == 0) steps = wheel > 0 ? -1 : 1;
    // The horizontal axis flips the sign back: wheel -120 gives steps 1 and is sent as -1.
    if (buttons & wheel_horizontal) {
      send(event_t{kind_t::wheel, 0, false, -steps, 0});
    } else {
      send(event_t{kind_t::wheel, 0, false, 0, steps});
    }
  }
  if ((buttons & ~wheel_horizontal) == 0) return true;
  return inject_button(buttons);
}

bool input_injector_t::inject_button(std::uint32_t buttons) {
  struct bit_t {
    std::uint32_t bit;
    std::uint32_t button;
    bool down;
    bool* held;
  };
  // The first matching row wins and ends the loop, so one event yields at most one button event, a
  // press before a release of the same button. The numbers are X buttons: 1 left, 2 middle, 3
  // right.
  const bit_t bits[] = {
      {left_pressed, 1, true, &left_down_},   {left_released, 1, false, &left_down_},
      {right_pressed, 3, true, &right_down_}, {right_released, 3, false, &right_down_},
      {other_pressed, 2, true, &other_down_}, {other_released, 2, false, &other_down_}};
  for (const bit_t& entry : bits) {
    if ((buttons & entry.bit) == 0) continue;
    if (entry.down) {
      const std::uint64_t now = platform::monotonic_us();
      // The time is measured from press to press, and all buttons share the count. With the
      // default of 400000 us, presses 200000 us apart count 1, 2, 3; a gap of exactly 400000
      // starts again at 1.
      const bool close = click_count_ > 0 && now - last_press_us_ < options_.double_click_us;
      click_count_ = close ? click_count_ + 1 : 1;
      last_press_us_ = now;
      last_click_state_ = click_count_;
    } else {
      // The release of a single click reports 0, that of a multiple click its count: two quick
      // clicks give 1, 0, 2, 2.
      last_click_state_ = click_count_ == 1 ? 0 : click_count_;
    }
    *entry.held = entry.down;
    return send(event_t{kind_t::button, entry.button, entry.down, 0, 0});
  }
  return true;
}

// Filters are asked in the order they were added. The pointer is not owned and must stay valid
// until the filters are removed.
void input_injector_t::add_pointer_filter(i_pointer_filter_t* filter) {
  std::lock_guard<std::mutex> guard(filter_lock_);
  filters_.push_back(filter);
}

void input_injector_t::set_input_guard(i_input_guard_t* guard) {
  std::lock_guard<std::mutex> lock(filter_lock_);
  guard_ = guard;
}

// Waits for a filter call in progress, so once this returns no filter is running or will be called
// again.
void input_injector_t::remove_pointer_filters() {
  std::lock_guard<std::mutex> guard(filter_lock_);
  filters_.clear();
}

std::uint64_t input_injector_t::injected_count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return injected_;
}

std::uint32_t input_injector_t::last_click_state() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return last_click_state_;
}

// Returns a copy made under the lock, so the caller can read it while input goes on.
std::vector<key_code_t> input_injector_t::held_modifiers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return held_modifiers_;
}

}  // namespace app
