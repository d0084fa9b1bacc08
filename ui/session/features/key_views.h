#pragma once
// The keys of the on-screen keyboard: a rounded, bordered face whose
// colours follow the pointer (hover), the button (pressed) and a latched
// modifier (hold; Caps Lock, the sticky key, tinted), and the keycap views
// drawn on it: one label, a main and a small secondary label, or a symbol.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace ui {

struct key_colours_t {
  QColor border;
  QColor background;
};
// The first matching state wins: pressed, hold and sticky, hold, hover.
key_colours_t key_colours(bool hover, bool pressed, bool hold, bool sticky);

class key_view_t : public QWidget {
 public:
  explicit key_view_t(QWidget* parent = nullptr);

  bool hover() const { return hover_; }
  bool pressed() const { return pressed_; }
  bool hold() const { return hold_; }
  bool sticky() const { return sticky_; }
  void set_hover(bool on);
  void set_pressed(bool on);
  void set_hold(bool on);
  // Takes effect at the next recolouring.
  void set_sticky(bool on) { sticky_ = on; }
  key_colours_t colours() const { return key_colours(hover_, pressed_, hold_, sticky_); }

  std::uint16_t key_code() const { return key_code_; }
  void set_key_code(std::uint16_t code) { key_code_ = code; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  // After the face's own change.
  virtual void key_down() {}
  virtual void key_up() {}

 private:
  bool hover_ = false;
  bool pressed_ = false;
  bool hold_ = false;
  bool sticky_ = false;
  std::uint16_t key_code_ = 0;
};

using key_handler_t = std::function<void(std::uint16_t key_code)>;
using modifier_handler_t = std::function<void(std::uint16_t key_code, std::uint64_t flag)>;

// A key that calls a handler on its press and one on its release.
class handled_key_view_t : public key_view_t {
 public:
  using key_view_t::key_view_t;
  key_handler_t key_down_handler;
  key_handler_t key_up_handler;

 protected:
  void key_down() override {
    if (key_down_handler) key_down_handler(key_code());
  }
  void key_up() override {
    if (key_up_handler) key_up_handler(key_code());
  }
};

// One centred label.
class text_keycap_view_t : public QWidget {
 public:
  explicit text_keycap_view_t(QWidget* parent = nullptr, double font_size = 14);
  QString string_value() const { return label_->text(); }
  void set_string_value(const QString& text) { label_->setText(text); }
  void set_text_colour(const QColor& colour);
  QColor text_colour() const { return colour_; }
  double font_size() const { return font_size_; }

 private:
  QLabel* label_;
  QColor colour_;
  double font_size_;
};

// A main label at the right, vertically centred, and a small one at the
// top left.
class dual_text_keycap_view_t : public QWidget {
 public:
  explicit dual_text_keycap_view_t(QWidget* parent = nullptr);
  QString string_value() const { return main_->text(); }
  QString secondary_string_value() const { return secondary_->text(); }
  void set_string_value(const QString& text) { main_->setText(text); }
  void set_secondary_string_value(const QString& text) { secondary_->setText(text); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QLabel* main_;
  QLabel* secondary_;
};

// A symbol by its name ("shift", "arrow.up" ...), drawn as its glyph.
class symbol_keycap_view_t : public QWidget {
 public:
  explicit symbol_keycap_view_t(QWidget* parent = nullptr);
  QString symbol_name() const { return name_; }
  void set_symbol_name(const QString& name);
  QString glyph() const { return label_->text(); }

 private:
  QLabel* label_;
  QString name_;
};

// The glyph a symbol name is drawn with; empty for unknown names.
QString symbol_glyph(const QString& name);

class character_key_view_t final : public handled_key_view_t {
 public:
  enum keycap_t : std::size_t {
    plain,
    caps_lock,
    shift,
    command,
    command_shift,
    option,
    option_shift,
    option_caps_lock,
  };
  explicit character_key_view_t(QWidget* parent = nullptr);

  // Shown at the next set_keycap_mode.
  void set_keycap(keycap_t which, std::optional<QString> text) {
    keycaps_[which] = std::move(text);
  }
  const std::optional<QString>& keycap(keycap_t which) const { return keycaps_[which]; }
  void set_hide_secondary_text(bool on) { hide_secondary_ = on; }
  bool hide_secondary_text() const { return hide_secondary_; }
  void set_keycap_mode(std::uint64_t mode);
  std::uint64_t keycap_mode() const { return mode_; }

  bool shows_dual() const { return !dual_->isHidden(); }
  const text_keycap_view_t& text_view() const { return *text_; }
  const dual_text_keycap_view_t& dual_view() const { return *dual_; }

 private:
  QString text_of(keycap_t which) const { return keycaps_[which].value_or(QString()); }

  text_keycap_view_t* text_;
  dual_text_keycap_view_t* dual_;
  std::array<std::optional<QString>, 8> keycaps_;
  bool hide_secondary_ = false;
  std::uint64_t mode_ = 0;
};

// Escape and space: a fixed label.
class static_key_view_t final : public handled_key_view_t {
 public:
  explicit static_key_view_t(QWidget* parent = nullptr);
  void set_keycap(const QString& text) { text_->set_string_value(text); }
  QString keycap() const { return text_->string_value(); }

 private:
  text_keycap_view_t* text_;
};

// Delete, tab, return and the arrows: a symbol, another while Fn is latched.
class helper_key_view_t final : public handled_key_view_t {
 public:
  explicit helper_key_view_t(QWidget* parent = nullptr);
  void set_symbol_name(const QString& name) { symbol_->set_symbol_name(name); }
  void set_function_symbol_name(const QString& name) { function_symbol_->set_symbol_name(name); }
  void set_keycap_mode(std::uint64_t mode);
  std::uint64_t keycap_mode() const { return mode_; }
  // The symbol shown now.
  QString shown_symbol() const;

 private:
  symbol_keycap_view_t* symbol_;
  symbol_keycap_view_t* function_symbol_;
  std::uint64_t mode_ = 0;
};

// Shift, control, option, command, fn and caps lock: each click calls the
// handler, which latches or releases.
class modifier_key_view_t final : public key_view_t {
 public:
  explicit modifier_key_view_t(QWidget* parent = nullptr);
  void set_symbol_name(const QString& name) { symbol_->set_symbol_name(name); }
  QString symbol_name() const { return symbol_->symbol_name(); }
  void set_flag(std::uint64_t flag) { flag_ = flag; }
  std::uint64_t flag() const { return flag_; }
  void trigger_key_down_handler();

  modifier_handler_t key_down_handler;

 protected:
  void key_down() override { trigger_key_down_handler(); }

 private:
  symbol_keycap_view_t* symbol_;
  std::uint64_t flag_ = 0;
};

// F1 to F12: answer the mouse only in mode 1 (while Fn is latched).
class function_key_view_t final : public handled_key_view_t {
 public:
  explicit function_key_view_t(QWidget* parent = nullptr);
  void set_string_value(const QString& text) { text_->set_string_value(text); }
  QString string_value() const { return text_->string_value(); }
  void set_keycap_mode(std::uint64_t mode);
  std::uint64_t keycap_mode() const { return mode_; }
  QColor text_colour() const { return text_->text_colour(); }

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  text_keycap_view_t* text_;
  std::uint64_t mode_ = 0;
};

}  // namespace ui
