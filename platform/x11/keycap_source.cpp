#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

#include "platform/input/keyboard_layout.h"
#include "platform/input/keycaps.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

std::string utf8_of(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

class x11_keycap_source_t final : public i_keycap_source_t {
 public:
  explicit x11_keycap_source_t(x11::display_ptr_t display)
      : display_(std::move(display)), names_(make_x11_keyboard_layout_source()) {
    Display* d = display_.get();
    int opcode = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    xkb_ = XkbQueryExtension(d, &opcode, &xkb_event_, &error, &major, &minor) == True;
    if (xkb_) {
      XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                      XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
      XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    }
    // setxkbmap and the desktop's layout switchers rewrite the root's names.
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    XFlush(d);
  }

  std::optional<std::string> layout_id() override {
    if (!names_) return std::nullopt;
    const std::optional<keyboard_layout_t> layout = names_->current();
    if (!layout) return std::nullopt;
    return layout->layouts + "/" + layout->variants + "/" + layout->options + "#" + layout->layout +
           "/" + layout->variant;
  }

  std::vector<keycap_t> keycaps(std::span<const std::uint32_t> x_keycodes,
                                std::uint32_t modifiers) override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    std::vector<keycap_t> out;
    if (x11::connection_lost(d) || !xkb_) return out;
    x11::error_scope_t scope(d);
    // A fresh map each time: the client's cached one follows the server
    // only when someone reads its notices.
    XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (xkb == nullptr) return out;
    XkbStateRec state{};
    const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    unsigned int mods = 0;
    if ((modifiers & keycap_shift) != 0) mods |= ShiftMask;
    if ((modifiers & keycap_caps_lock) != 0) mods |= LockMask;
    if ((modifiers & keycap_super) != 0) mods |= Mod4Mask;
    if ((modifiers & keycap_level3) != 0) mods |= level3_mask(xkb);
    mods |= XkbBuildCoreState(0, group);
    out.reserve(x_keycodes.size());
    for (const std::uint32_t code : x_keycodes) {
      keycap_t cap;
      unsigned int consumed = 0;
      KeySym keysym = NoSymbol;
      if (code >= xkb->min_key_code && code <= xkb->max_key_code &&
          XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code), mods, &consumed, &keysym) &&
          keysym != NoSymbol) {
        // Caps Lock upper-cases what its key type leaves alone (XKB's
        // lock modifier on letters of a two-level type).
        if ((mods & LockMask) != 0 && (consumed & LockMask) == 0) {
          KeySym lower = NoSymbol;
          KeySym upper = NoSymbol;
          XConvertCase(keysym, &lower, &upper);
          keysym = upper;
        }
        bool dead = false;
        const std::uint32_t c = keysym_character(static_cast<std::uint32_t>(keysym), dead);
        if (c != 0) cap.text = utf8_of(c);
        cap.dead = dead;
      }
      out.push_back(std::move(cap));
    }
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return out;
  }

  int notice_fd() override { return ConnectionNumber(display_.get()); }

  bool take_notices() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return false;
    bool changed = false;
    // Bounded: a flood of events waits for the next readable descriptor.
    for (int i = 0; i < 256 && XPending(d) > 0; ++i) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == PropertyNotify) {
        changed = true;
      } else if (xkb_ && event.type == xkb_event_) {
        XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
        changed = true;
      }
    }
    return changed;
  }

 private:
  // The real modifier behind ISO_Level3_Shift (Mod5 in every common keymap).
  static unsigned int level3_mask(XkbDescPtr xkb) {
    if (xkb->map == nullptr || xkb->map->modmap == nullptr) return Mod5Mask;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const int width = XkbKeyNumSyms(xkb, code);
      for (int i = 0; i < width; ++i) {
        if (XkbKeySymsPtr(xkb, code)[i] == 0xfe03 && xkb->map->modmap[code] != 0) {
          return xkb->map->modmap[code];
        }
      }
    }
    return Mod5Mask;
  }

  std::mutex lock_;
  x11::display_ptr_t display_;
  // The rules names and active group name the layout.
  std::unique_ptr<i_keyboard_layout_source_t> names_;
  bool xkb_ = false;
  int xkb_event_ = 0;
};

}  // namespace

std::unique_ptr<i_keycap_source_t> make_x11_keycap_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_keycap_source_t>(std::move(display));
}

}  // namespace platform
