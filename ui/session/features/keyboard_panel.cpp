/*
 * Turns clicks on the on-screen keyboard into Qt key events and delivers them within the process.
 * The controller owns the panel, the panel is the Qt parent of the keyboard view, and the view's
 * delegate leads back to did_receive_event(). That picks a target, has key_event_of() translate
 * the key code and flags, and sends the result synchronously. The raw keyboard_ pointer is
 * therefore valid just as long as panel_ lives.
 */
#include "ui/session/features/keyboard_panel.h"

#include <QApplication>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/session/features/keyboard_rows.h"

namespace ui {

namespace {

// X's modifier bits of an event's state.
constexpr quint32 x_shift_mask = 0x1;
constexpr quint32 x_lock_mask = 0x2;
constexpr quint32 x_control_mask = 0x4;
constexpr quint32 x_mod1_mask = 0x8;
constexpr quint32 x_mod4_mask = 0x40;
constexpr quint32 x_mod5_mask = 0x80;

// Fixed keys come from the switch, function keys from their place in the group, and the rest from
// the text they type: "a" gives 0x41, which is Qt::Key_A. Without text the key is unknown.
int qt_key_of(std::uint16_t mac_code, const QString& text) {
  switch (mac_code) {
    case mac_key_return:
      return Qt::Key_Return;
    case mac_key_tab:
      return Qt::Key_Tab;
    case mac_key_space:
      return Qt::Key_Space;
    case mac_key_delete:
      return Qt::Key_Backspace;
    case mac_key_escape:
      return Qt::Key_Escape;
    case mac_key_shift:
    case mac_key_right_shift:
      return Qt::Key_Shift;
    case mac_key_control:
      return Qt::Key_Control;
    case mac_key_option:
      return Qt::Key_Alt;
    case mac_key_right_option:
      return Qt::Key_AltGr;
    case mac_key_command:
    case mac_key_right_command:
      return Qt::Key_Meta;
    case mac_key_caps_lock:
      return Qt::Key_CapsLock;
    case 126:
      return Qt::Key_Up;
    case 123:
      return Qt::Key_Left;
    case 125:
      return Qt::Key_Down;
    case 124:
      return Qt::Key_Right;
    default:
      break;
  }
  const key_groups_t& g = key_groups();
  // Relies on the group running from F1 upwards, as Qt's codes do: 122 stands first and gives
  // Key_F1 + 0.
  for (std::size_t i = 0; i < g.functions.size(); ++i) {
    if (g.functions[i] == mac_code) return Qt::Key_F1 + static_cast<int>(i);
  }
  if (text.isEmpty()) return Qt::Key_unknown;
  // Upper-casing can lengthen the text: "ß" becomes "SS", which has no single code and ends as
  // Key_unknown.
  const QString upper = text.toUpper();
  return upper.size() == 1 ? static_cast<int>(upper.front().unicode())
                           : static_cast<int>(Qt::Key_unknown);
}

}  // namespace

keyboard_panel_t::keyboard_panel_t(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  // The window flag refuses focus on a click; this attribute keeps show() from activating the
  // panel.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QStringLiteral("Keyboard"));
}

std::unique_ptr<QKeyEvent> key_event_of(const panel_key_event_t& event,
                                        platform::i_keycap_source_t* keycaps) {
  const std::optional<std::uint32_t> x_code = x_keycode_of_mac_key(event.key_code);
  if (!x_code) return nullptr;
  const std::uint64_t flags = event.flags;
  Qt::KeyboardModifiers modifiers;
  quint32 state = 0;
  if ((flags & key_flag_shift) != 0) {
    modifiers |= Qt::ShiftModifier;
    state |= x_shift_mask;
  }
  // Qt has no modifier for Caps Lock, so it appears in the native state alone.
  if ((flags & key_flag_caps_lock) != 0) state |= x_lock_mask;
  if ((flags & key_flag_control) != 0) {
    modifiers |= Qt::ControlModifier;
    state |= x_control_mask;
  }
  if ((flags & key_flag_option) != 0) {
    modifiers |= Qt::AltModifier;
    // Option stands for both Alt and AltGr here, so both bits are set: 0x8 | 0x80 = 0x88.
    state |= x_mod1_mask | x_mod5_mask;
  }
  if ((flags & key_flag_command) != 0) {
    modifiers |= Qt::MetaModifier;
    state |= x_mod4_mask;
  }
  QString text;
  const bool character = modifier_flag_of(event.key_code) == 0;
  if (character && keycaps != nullptr) {
    // Control and Command choose no level, so they leave the key's text as it is.
    std::uint32_t levels = 0;
    if ((flags & key_flag_shift) != 0) levels |= platform::keycap_shift;
    if ((flags & key_flag_caps_lock) != 0) levels |= platform::keycap_caps_lock;
    if ((flags & key_flag_option) != 0) levels |= platform::keycap_level3;
    const std::uint32_t codes[] = {*x_code};
    const std::vector<platform::keycap_t> caps = keycaps->keycaps(codes, levels);
    // A dead key goes as its mark: no key follows it here to compose with.
    if (!caps.empty()) text = QString::fromStdString(caps.front().text);
  }
  // These keys get their text even without a keycap source, and it replaces whatever the source
  // returned.
  switch (event.key_code) {
    case mac_key_return:
      text = QStringLiteral("\r");
      break;
    case mac_key_tab:
      text = QStringLiteral("\t");
      break;
    case mac_key_delete:
      text = QStringLiteral("\b");
      break;
    case mac_key_escape:
      text = QStringLiteral("\x1b");
      break;
    case mac_key_space:
      text = QStringLiteral(" ");
      break;
    default:
      break;
  }
  return std::make_unique<QKeyEvent>(event.down ? QEvent::KeyPress : QEvent::KeyRelease,
                                     qt_key_of(event.key_code, text), modifiers, *x_code, 0, state,
                                     text);
}

keyboard_window_controller_t::keyboard_window_controller_t(platform::i_keycap_source_t* keycaps,
                                                           target_t target)
    : keycaps_(keycaps), target_(std::move(target)) {
  panel_ = std::make_unique<keyboard_panel_t>();
  auto* layout = new QVBoxLayout(panel_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  keyboard_ = new keyboard_view_controller_t(keycaps_, panel_.get());
  layout->addWidget(keyboard_);
  // The view starts with no link to the controller; this captures `this`, so the controller must
  // stay at its address.
  keyboard_->set_delegate([this](const panel_key_event_t& event) { did_receive_event(event); });
  panel_->resize(panel_width, panel_height);
}

keyboard_window_controller_t::~keyboard_window_controller_t() = default;

void keyboard_window_controller_t::show() {
  if (!placed_) {
    placed_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), QSize(panel_width, panel_height));
      frame.moveCenter(screen->availableGeometry().center());
      panel_->move(frame.topLeft());
    }
  }
  panel_->show();
  panel_->raise();
  logger_.info("The on-screen keyboard shows its keys: %s", key_places().toUtf8().constData());
}

// Positions are global, so they hold only until the panel moves; show() reads them after placing
// it.
QString keyboard_window_controller_t::key_places() const {
  QStringList places;
  for (std::size_t r = 0; r < keyboard_row_count; ++r) {
    for (const std::uint16_t code : keyboard_row(r)) {
      const key_view_t* view = keyboard_->key_view(code);
      const QPoint centre = view->mapToGlobal(view->rect().center());
      places << QStringLiteral("k%1=%2,%3").arg(code).arg(centre.x()).arg(centre.y());
    }
  }
  return places.join(QStringLiteral("; "));
}

void keyboard_window_controller_t::close() { panel_->hide(); }

// A target function has the last word: if it returns null the event is dropped, with no fallback
// to the focused window or widget.
void keyboard_window_controller_t::did_receive_event(const panel_key_event_t& event) {
  QObject* target = nullptr;
  if (target_) {
    target = target_();
  } else if (QWindow* focused = QGuiApplication::focusWindow()) {
    target = focused;
  } else {
    target = QApplication::focusWidget();
  }
  if (target == nullptr) return;
  const std::unique_ptr<QKeyEvent> key = key_event_of(event, keycaps_);
  // sendEvent() returns after the target has handled the event and does not take ownership, so the
  // event can die with this scope.
  if (key) QCoreApplication::sendEvent(target, key.get());
}

}  // namespace ui
