#include <QApplication>
#include <QKeyEvent>

#include "base/logging/logger.h"
#include "base/system/system_info.h"
#include "ui/session/features/keyboard_panel.h"
#include "ui/session/menus/session_menus.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

struct system_key_t {
  const char* title;
  const char* image;
  int key;     // the key the peer gets
  char digit;  // Ctrl+Alt+digit
  int qt_key;
};

constexpr system_key_t system_keys[] = {
    {"Back", "android_key_back", 115, '3', Qt::Key_3},
    {"Home", "android_key_home", 116, '4', Qt::Key_4},
    {"Apps", "android_key_apps", 123, '5', Qt::Key_5},
    {"Menu", "android_key_menu", 117, '6', Qt::Key_6},
    {"Power", "android_key_power", 118, '7', Qt::Key_7},
    {"Vol-", "android_key_volume_minus", 120, '8', Qt::Key_8},
    {"Vol+", "android_key_volume_plus", 119, '9', Qt::Key_9},
    {"OK", "", 121, '0', Qt::Key_0},
};

}  // namespace

// Catches Ctrl+Alt+digit in every window of the application while a peer
// with the mobile system keys is shown: the key-down goes at once, the next
// key event (normally the digit's release) sends the key-up, and neither
// reaches the windows.
class keyboard_menu_t::monitor_t final : public QObject {
 public:
  explicit monitor_t(keyboard_menu_t& menu) : menu_(menu) {
    logger_.debug("The system keys' monitor starts");
    qApp->installEventFilter(this);
  }
  ~monitor_t() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    const int code = system_key_of_digit(key->key());
    if (type == QEvent::ShortcutOverride) {
      // Keeps the menus' own shortcuts from taking the combination.
      if (code != 0 && (mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
        event->accept();
        return true;
      }
      return active_ != 0;
    }
    if (type == QEvent::KeyPress && code != 0 && (mods & Qt::ControlModifier) &&
        (mods & Qt::AltModifier)) {
      active_ = code;
      logger_.debug("system key %d down (modifiers 0x%x)", code, static_cast<unsigned>(mods));
      if (auto d = menu_.delegate()) d->inject_key_down(code);
      return true;
    }
    if (active_ != 0) {
      const int code_up = active_;
      active_ = 0;
      logger_.debug("system key %d up", code_up);
      if (auto d = menu_.delegate()) d->inject_key_up(code_up);
      return true;
    }
    return false;
  }

 private:
  keyboard_menu_t& menu_;
  base::logger_t logger_{"keyboard_menu"};
  int active_ = 0;
};

keyboard_menu_t::keyboard_menu_t(app::i_ui_texts_t& texts, QWidget* parent)
    : session_menu_t(texts, parent) {
  setTitle(ui_text(texts, "tq.menu.keyboard.tooltip"));
}

keyboard_menu_t::~keyboard_menu_t() {
  if (keyboard_window_controller_) keyboard_window_controller_->close();
}

void keyboard_menu_t::show_keyboard_window() {
  if (!keyboard_window_controller_) {
    keycaps_ = platform::make_x11_keycap_source();
    keyboard_window_controller_ = std::make_unique<keyboard_window_controller_t>(keycaps_.get());
  }
  // The keys of the peer's system; the keycaps are this machine's layout.
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  keyboard_window_controller_->keyboard().set_peer_system(d ? d->system_type() : 0);
  keyboard_window_controller_->show();
}

int keyboard_menu_t::system_key_of_digit(int qt_key) {
  for (const system_key_t& k : system_keys) {
    if (k.qt_key == qt_key) return k.key;
  }
  return 0;
}

void keyboard_menu_t::deactivate_key_monitor() { monitor_.reset(); }

bool keyboard_menu_t::input_available() {
  auto d = delegate();
  if (!d) return false;
  const menu_permission_t input = d->permission(menu_permission_input);
  return input.supported && input.allowed && input.enabled;
}

void keyboard_menu_t::rebuild() {
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  const int mode = d ? d->keyboard_mode() : 0;
  auto mode_item = [&](const char* key, int value) {
    menu_row_t row;
    row.title = ui_text(texts(), key);
    row.state = mode == value;
    row.enabled = input_available();
    row.action = [this, value](QAction*) {
      if (auto now = delegate()) now->set_keyboard_mode(value);
    };
    return row;
  };
  std::vector<menu_row_t> rows;
  menu_row_t header;
  header.image = QStringLiteral("keyboard");
  header.enabled = false;
  rows.push_back(header);
  rows.push_back(mode_item("tq.menu.keyboard.map_11", 1));
  rows.push_back(mode_item("tq.menu.keyboard.translate", 2));
  rows.push_back(mode_item("tq.menu.keyboard.auto", 0));
  rows.push_back(separator_row());
  menu_row_t on_screen;
  on_screen.title = ui_text(texts(), "tq.menu.keyboard.show_keyboard");
  on_screen.state = false;
  on_screen.action = [this](QAction*) {
    if (keyboard_window_) {
      keyboard_window_();
    } else {
      show_keyboard_window();
    }
  };
  rows.push_back(on_screen);
  rows.push_back(separator_row());
  load(rows);
  add_system_part();
}

void keyboard_menu_t::add_system_part() {
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  const int system = d ? d->system_type() : 0;
  if (system == 0) return;
  std::vector<menu_row_t> rows;
  menu_row_t header;
  header.title = QString::fromUtf8(base::os_type_name(system).c_str());
  header.enabled = false;
  header.indentation = 2;
  rows.push_back(header);
  rows.push_back(separator_row());
  const bool android = d->has_android_keys();
  if (!android && monitor_) deactivate_key_monitor();
  if (android) {
    for (const system_key_t& k : system_keys) {
      menu_row_t row;
      row.title = QString::fromLatin1(k.title);
      row.image = QString::fromLatin1(k.image);
      row.key_equivalent = QString(QChar(k.digit));
      row.modifiers = key_command | key_option;
      row.tag = k.key;
      const int code = k.key;
      row.action = [this, code](QAction*) {
        if (auto now = delegate()) {
          now->inject_key_down(code);
          now->inject_key_up(code);
        }
      };
      rows.push_back(row);
    }
    append(rows);
    if (!monitor_) monitor_ = std::make_unique<monitor_t>(*this);
    return;
  }
  if (system >= 1 && system <= 4) {
    menu_row_t sas;
    sas.title =
        ui_text(texts(), system == 4 ? "tq.menu.action.cmdoptesc" : "tq.menu.action.ctrlaltdel");
    sas.image = QStringLiteral("ctrlaltdel");
    sas.enabled = d->is_sas_available() && input_available();
    sas.action = [this](QAction*) {
      if (auto now = delegate()) now->send_sas();
    };
    rows.push_back(sas);
  }
  append(rows);
}

}  // namespace ui
