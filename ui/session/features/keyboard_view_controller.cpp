/*
 * Turns clicks on the on-screen keys into key events and keeps the latched modifiers behind them.
 * setup_keys builds the views and stores them by code; later methods expect to find them there, so
 * it runs first. A click goes through the handlers set in wire, or on the modifier keys, to send,
 * which calls the delegate. flags_ is the shared state: toggle_modifier works out its next value,
 * and set_modifier_flags stores it and shows it on the keys. Labels come separately from the
 * keycap source, at the start and when it reports a change.
 */
#include "ui/session/features/keyboard_view_controller.h"

#include <QPointer>
#include <algorithm>

namespace ui {

namespace {

struct helper_symbols_t {
  std::uint16_t code;
  const char* symbol;
  const char* function_symbol;
};

// Has to cover the same codes as the helpers group: setup_keys makes the helper views from this
// table, while set_modifier_flags looks them up by the group's codes.
constexpr helper_symbols_t helper_symbols[] = {
    {51, "delete.backward", "delete.forward"},
    {48, "arrow.right.to.line.compact", "arrow.right.to.line.compact"},
    {36, "return", "projective"},
    {126, "arrowtriangle.up.fill", "arrow.up"},
    {123, "arrowtriangle.left.fill", "arrow.up.backward"},
    {125, "arrowtriangle.down.fill", "arrow.down"},
    {124, "arrowtriangle.right.fill", "arrow.up.right"},
};

// The names of the modifier keycaps of a PC keyboard, by key code.
const char* pc_modifier_symbol(std::uint16_t code, bool windows) {
  switch (code) {
    case mac_key_control:
      return "ctrl";
    case mac_key_option:
      return "alt";
    case mac_key_right_option:
      return "alt.graph";
    case mac_key_command:
    case mac_key_right_command:
      return windows ? "windows" : "super";
    default:
      return nullptr;
  }
}

// The bottom row of a PC keyboard: Ctrl, Super, Alt, space, AltGr, Super,
// then the arrows; the same keys, so the same key codes go out.
constexpr std::uint16_t pc_bottom_row[] = {mac_key_control,
                                           mac_key_command,
                                           mac_key_option,
                                           mac_key_space,
                                           mac_key_right_option,
                                           mac_key_right_command,
                                           126,
                                           123,
                                           125,
                                           124};

const char* modifier_symbol(std::uint16_t code) {
  switch (modifier_flag_of(code)) {
    case key_flag_caps_lock:
      return "capslock";
    case key_flag_shift:
      return "shift";
    case key_flag_fn:
      return "fn";
    case key_flag_control:
      return "control";
    case key_flag_option:
      return "option";
    default:
      return "command";
  }
}

// Width of each key in units of a character key, row by row.
double key_units(std::uint16_t code, bool pc) {
  // Makes these PC modifiers as wide as the Command keys. The PC bottom row then comes to 5 * 1.3
  // for modifiers, 5 for space and 3 for the arrow columns, 14.5 units.
  if (pc && (code == mac_key_control || code == mac_key_option || code == mac_key_right_option))
    return 1.3;
  switch (code) {
    case mac_key_delete:
    case mac_key_tab:
      return 1.5;
    case mac_key_caps_lock:
    case mac_key_return:
      return 1.8;
    case mac_key_shift:
    case mac_key_right_shift:
      return 2.3;
    case mac_key_command:
    case mac_key_right_command:
      return 1.3;
    case mac_key_space:
      return 5.0;
    case 126:
    case 125:
      return 0.0;  // stacked in one column
    default:
      return 1.0;
  }
}

std::uint32_t keycap_modifiers(std::uint64_t flags) {
  std::uint32_t m = 0;
  if ((flags & key_flag_shift) != 0) m |= platform::keycap_shift;
  if ((flags & key_flag_caps_lock) != 0) m |= platform::keycap_caps_lock;
  if ((flags & key_flag_option) != 0) m |= platform::keycap_level3;
  if ((flags & key_flag_command) != 0) m |= platform::keycap_super;
  return m;
}

}  // namespace

keyboard_view_controller_t::keyboard_view_controller_t(platform::i_keycap_source_t* keycaps,
                                                       QWidget* parent)
    : QWidget(parent), keycaps_(keycaps) {
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(18, 18, 18));
  setPalette(p);
  setup_keys();
  if (keycaps_ != nullptr && keycaps_->notice_fd() >= 0) {
    notices_ = std::make_unique<QSocketNotifier>(keycaps_->notice_fd(), QSocketNotifier::Read);
    QObject::connect(notices_.get(), &QSocketNotifier::activated, this, [this] { on_notice(); });
  }
  // Comes after setup_keys, as filling in the labels needs the character views.
  refresh();
}

keyboard_view_controller_t::~keyboard_view_controller_t() = default;

// How a key's release goes out.
enum class keyboard_view_controller_t::release_t {
  // Latched modifiers first, then the key with what is left (characters, F keys).
  after_reset,
  // With the latched modifiers, which stay (delete, tab, return, arrows).
  keep,
  // With no flags; the modifiers stay latched (escape, space).
  bare,
};

void keyboard_view_controller_t::wire(handled_key_view_t* view, std::uint16_t code,
                                      release_t release) {
  // The handlers hold a guarded pointer that turns null once the controller is destroyed, so a
  // handler called after that does nothing.
  QPointer<keyboard_view_controller_t> self(this);
  view->set_key_code(code);
  view->key_down_handler = [self](std::uint16_t c) {
    if (self) self->send(c, true, self->flags_);
  };
  view->key_up_handler = [self, release](std::uint16_t c) {
    if (!self) return;
    // The reset has to run before flags_ is read, or the key's release would still carry the
    // modifier. With Shift latched from the left key, a click on key 0 sends 0 down with 0x20000,
    // then 56 up with 0, then 0 up with 0.
    if (release == release_t::after_reset) self->reset_modifier_keys_if_needed();
    self->send(c, false, release == release_t::bare ? 0 : self->flags_);
  };
  keys_[code] = view;
}

void keyboard_view_controller_t::setup_keys() {
  const key_groups_t& g = key_groups();
  QPointer<keyboard_view_controller_t> self(this);
  for (const std::uint16_t code : g.characters) {
    wire(new character_key_view_t(this), code, release_t::after_reset);
  }
  for (std::size_t i = 0; i < g.functions.size(); ++i) {
    auto* view = new function_key_view_t(this);
    view->set_string_value(QStringLiteral("F%1").arg(i + 1));
    wire(view, g.functions[i], release_t::after_reset);
  }
  for (const helper_symbols_t& h : helper_symbols) {
    auto* view = new helper_key_view_t(this);
    view->set_symbol_name(QLatin1String(h.symbol));
    view->set_function_symbol_name(QLatin1String(h.function_symbol));
    wire(view, h.code, release_t::keep);
  }
  // Modifier keys bypass wire: they get a press handler and no release handler, because a click
  // flips the latch and the key-up goes out on a later toggle.
  for (const std::uint16_t code : g.modifiers) {
    auto* view = new modifier_key_view_t(this);
    view->set_key_code(code);
    view->set_symbol_name(QLatin1String(modifier_symbol(code)));
    view->set_flag(modifier_flag_of(code));
    if (code == mac_key_caps_lock) view->set_sticky(true);
    view->key_down_handler = [self](std::uint16_t c, std::uint64_t flag) {
      if (self) self->toggle_modifier(c, flag);
    };
    keys_[code] = view;
  }
  for (const std::uint16_t code : g.statics) {
    auto* view = new static_key_view_t(this);
    view->set_keycap(code == mac_key_escape ? QStringLiteral("esc") : QString());
    wire(view, code, release_t::bare);
  }
  // Needs the views in keys_, since it looks up each modifier, character, function and helper key.
  set_modifier_flags(0);
}

key_view_t* keyboard_view_controller_t::key_view(std::uint16_t code) const {
  const auto it = keys_.find(code);
  return it == keys_.end() ? nullptr : it->second;
}

character_key_view_t* keyboard_view_controller_t::character_key(std::uint16_t code) const {
  return dynamic_cast<character_key_view_t*>(key_view(code));
}
function_key_view_t* keyboard_view_controller_t::function_key(std::uint16_t code) const {
  return dynamic_cast<function_key_view_t*>(key_view(code));
}
helper_key_view_t* keyboard_view_controller_t::helper_key(std::uint16_t code) const {
  return dynamic_cast<helper_key_view_t*>(key_view(code));
}
modifier_key_view_t* keyboard_view_controller_t::modifier_key(std::uint16_t code) const {
  return dynamic_cast<modifier_key_view_t*>(key_view(code));
}
static_key_view_t* keyboard_view_controller_t::static_key(std::uint16_t code) const {
  return dynamic_cast<static_key_view_t*>(key_view(code));
}

void keyboard_view_controller_t::set_peer_system(int os_code) {
  // os_code_ starts at -1, so a first call with 0 (unknown) still goes through and switches to PC
  // style.
  if (os_code == os_code_) return;
  os_code_ = os_code;
  // macOS 4, iOS 5.
  pc_style_ = os_code != 4 && os_code != 5;
  label_modifiers();
  // A PC keyboard has no Fn to let go of.
  if (pc_style_ && (flags_ & key_flag_fn) != 0) toggle_modifier(mac_key_fn, key_flag_fn);
  key_view(mac_key_fn)->setVisible(!pc_style_);
  // Shows the same flags again, because function keys take mode 1 in PC style even without Fn. The
  // layout follows, as the bottom row may now hold other keys.
  set_modifier_flags(flags_);
  lay_out_keys();
}

void keyboard_view_controller_t::label_modifiers() {
  for (const std::uint16_t code : key_groups().modifiers) {
    const char* pc = pc_style_ ? pc_modifier_symbol(code, os_code_ == 1) : nullptr;
    modifier_key(code)->set_symbol_name(QLatin1String(pc != nullptr ? pc : modifier_symbol(code)));
  }
}

// Changes state and views only: no event goes out and latched_by_ stays as it is. Left and right
// keys of a modifier share a flag, so both show as held.
void keyboard_view_controller_t::set_modifier_flags(std::uint64_t flags) {
  flags_ = flags;
  const key_groups_t& g = key_groups();
  for (const std::uint16_t code : g.modifiers) {
    modifier_key_view_t* view = modifier_key(code);
    view->set_hold((flags & view->flag()) != 0);
  }
  const std::uint32_t mode = keycap_mode_of(flags_);
  for (const std::uint16_t code : g.characters) character_key(code)->set_keycap_mode(mode);
  const std::uint64_t fn_mode = (flags_ & key_flag_fn) != 0 ? 1 : 0;
  for (const std::uint16_t code : g.functions)
    function_key(code)->set_keycap_mode(pc_style_ ? 1 : fn_mode);
  for (const std::uint16_t code : g.helpers) helper_key(code)->set_keycap_mode(fn_mode);
}

void keyboard_view_controller_t::send(std::uint16_t code, bool down, std::uint64_t flags) {
  // The delegate may close the panel; what it needs is copied first.
  const delegate_t delegate = delegate_;
  if (delegate) delegate({code, down, flags});
}

void keyboard_view_controller_t::toggle_modifier(std::uint16_t code, std::uint64_t flag) {
  // The event carries the flags as they will be after the click, while modifier_flags() returns
  // the old value until set_modifier_flags runs below. Right Shift clicked at flags 0 sends 60
  // down with 0x20000; a click on Left Shift then sends 60 up with 0, because latched_by_ names
  // 60.
  const std::uint64_t next = flags_ ^ flag;
  if ((flags_ & flag) == 0) {
    latched_by_[flag] = code;
    send(code, true, next);
  } else {
    const auto it = latched_by_.find(flag);
    // Flags set through set_modifier_flags have no latching key on record, so the clicked key is
    // used.
    const std::uint16_t pressed = it == latched_by_.end() ? code : it->second;
    if (it != latched_by_.end()) latched_by_.erase(it);
    send(pressed, false, next);
  }
  set_modifier_flags(next);
}

void keyboard_view_controller_t::reset_modifier_keys_if_needed() {
  for (const released_modifier_t& m : released_modifiers()) {
    // Goes through the left key's press handler, so each release is an event of its own with one
    // flag fewer. toggle_modifier puts in the right-hand key if that one did the latching.
    if ((flags_ & m.flag) != 0) modifier_key(m.left_key)->trigger_key_down_handler();
  }
  set_modifier_flags(flags_ & ~key_flags_released);
}

void keyboard_view_controller_t::refresh() {
  if (keycaps_ == nullptr) return;
  const std::optional<std::string> id = keycaps_->layout_id();
  if (!id || *id == keyboard_id_) return;
  keyboard_id_ = *id;
  populate_keycaps();
}

void keyboard_view_controller_t::populate_keycaps() {
  const key_groups_t& g = key_groups();
  std::vector<std::uint32_t> x_codes;
  // Index k means the same key here, in each answer and in g.characters, which the fill loop
  // relies on.
  for (const std::uint16_t code : g.characters) x_codes.push_back(*x_keycode_of_mac_key(code));
  std::array<std::vector<platform::keycap_t>, 8> modes;
  // Reads all eight modes before any view changes, so a failed read cannot leave labels of two
  // layouts side by side.
  for (std::size_t m = 0; m < modes.size(); ++m) {
    modes[m] = keycaps_->keycaps(x_codes, keycap_modifiers(keycap_mode_flags[m]));
    // A layout that cannot be read leaves the keycaps as they were.
    if (modes[m].size() != x_codes.size()) return;
  }
  for (std::size_t k = 0; k < g.characters.size(); ++k) {
    character_key_view_t* view = character_key(g.characters[k]);
    for (std::size_t m = 0; m < modes.size(); ++m) {
      const std::string& text = modes[m][k].text;
      // The mode index doubles as the view's keycap index, so the view's enumeration must keep the
      // order of keycap_mode_flags. Empty text is stored as no keycap.
      view->set_keycap(
          static_cast<character_key_view_t::keycap_t>(m),
          text.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(text)));
    }
    const auto& plain = view->keycap(character_key_view_t::plain);
    const auto& shifted = view->keycap(character_key_view_t::shift);
    // True when the two labels differ only in case, as "a" and "A" do; "1" and "!" give false.
    view->set_hide_secondary_text(plain && shifted && plain->toUpper() == shifted->toUpper());
    view->set_keycap_mode(0);
  }
}

void keyboard_view_controller_t::on_notice() {
  if (keycaps_->take_notices()) refresh();
}

void keyboard_view_controller_t::resizeEvent(QResizeEvent*) { lay_out_keys(); }

void keyboard_view_controller_t::lay_out_keys() {
  constexpr double margin = 6;
  constexpr double gap = 3;
  // Five full rows and one at 0.6 make 5.6 unit heights with 5 gaps between them. At height 307
  // that is (307 - 12 - 15) / 5.6 = 50, so the function row gets 30 and the others 50.
  const double inner = width() - 2 * margin;
  // The function row is lower than the others.
  const double unit_height = (height() - 2 * margin - 5 * gap) / 5.6;
  double y = margin;
  for (std::size_t r = 0; r < keyboard_row_count; ++r) {
    std::span<const std::uint16_t> row = keyboard_row(r);
    if (pc_style_ && r == 5) row = pc_bottom_row;
    const double h = r == 0 ? unit_height * 0.6 : unit_height;
    double units = 0;
    std::size_t columns = 0;
    for (const std::uint16_t code : row) {
      units += key_units(code, pc_style_);
      if (key_units(code, pc_style_) > 0) ++columns;
    }
    // Up and down share a column.
    if (r == 5) {
      units += 1;
      ++columns;
    }
    // Each row has its own unit, so rows with different key counts all fill the inner width. At
    // width 631 the digit row has 14 columns and 14.5 units: (619 - 39) / 14.5 = 40.
    const double unit = (inner - gap * static_cast<double>(columns - 1)) / units;
    double x = margin;
    for (const std::uint16_t code : row) {
      key_view_t* view = key_view(code);
      if (code == 126 || code == 125) continue;
      const double w = key_units(code, pc_style_) * unit;
      view->setGeometry(QRectF(x, y, w, h).toRect());
      x += w + gap;
      // The stacked column comes right after the left arrow, so a bottom row must list 123 before
      // 124. At h = 50 each half is (50 - 3) / 2 = 23.5 high before rounding.
      if (code == 123) {
        const double half = (h - gap) / 2;
        key_view(126)->setGeometry(QRectF(x, y, unit, half).toRect());
        key_view(125)->setGeometry(QRectF(x, y + half + gap, unit, half).toRect());
        x += unit + gap;
      }
    }
    y += h + gap;
  }
}

}  // namespace ui
