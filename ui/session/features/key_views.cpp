#include "ui/session/features/key_views.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/widgets/small_widgets.h"

namespace ui {

namespace {

QLabel* make_label(QWidget* parent, Qt::Alignment alignment, double size) {
  auto* label = new QLabel(parent);
  label->setAlignment(alignment);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = label->font();
  font.setPointSizeF(size);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  return label;
}

void fill(QWidget* parent, QWidget* child) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

}  // namespace

key_colours_t key_colours(bool hover, bool pressed, bool hold, bool sticky) {
  const QColor white(Qt::white);
  const QColor red(Qt::red);
  if (pressed) return {white, grey_600()};
  if (hold && sticky) {
    QColor tint = red;
    tint.setAlphaF(0.15f);
    return {red, tint};
  }
  if (hold) return {red, grey_800()};
  if (hover) return {white, grey_700()};
  return {grey_600(), grey_800()};
}

key_view_t::key_view_t(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void key_view_t::set_hover(bool on) {
  hover_ = on;
  update();
}

void key_view_t::set_pressed(bool on) {
  pressed_ = on;
  update();
}

void key_view_t::set_hold(bool on) {
  hold_ = on;
  update();
}

void key_view_t::paintEvent(QPaintEvent*) {
  const key_colours_t c = colours();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(c.border, 1.0));
  painter.setBrush(c.background);
  painter.drawRoundedRect(face, 2.0, 2.0);
}

void key_view_t::enterEvent(QEnterEvent*) { set_hover(true); }

void key_view_t::leaveEvent(QEvent*) { set_hover(false); }

void key_view_t::mousePressEvent(QMouseEvent* event) {
  event->accept();
  set_pressed(true);
  key_down();
}

void key_view_t::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  set_pressed(false);
  // A release off the key clears the hover the pointer took with it.
  if (!rect().contains(event->position().toPoint())) set_hover(false);
  key_up();
}

text_keycap_view_t::text_keycap_view_t(QWidget* parent, double font_size)
    : QWidget(parent), colour_(Qt::white), font_size_(font_size) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  label_ = make_label(this, Qt::AlignCenter, font_size);
  fill(this, label_);
}

void text_keycap_view_t::set_text_colour(const QColor& colour) {
  colour_ = colour;
  label_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
}

dual_text_keycap_view_t::dual_text_keycap_view_t(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  main_ = make_label(this, Qt::AlignRight | Qt::AlignVCenter, 14);
  secondary_ = make_label(this, Qt::AlignLeft | Qt::AlignTop, 8);
}

void dual_text_keycap_view_t::resizeEvent(QResizeEvent*) {
  const int w = width();
  const int h = height();
  const int main_width = static_cast<int>(w * 0.6);
  main_->setGeometry(w - 1 - main_width, 0, main_width - 2, h);
  secondary_->setGeometry(1 + 2, 2, static_cast<int>(w * 0.4), h / 2);
}

QString symbol_glyph(const QString& name) {
  static const struct {
    const char* name;
    const char* glyph;
  } glyphs[] = {
      {"capslock", "⇪"},
      {"shift", "⇧"},
      {"fn", "fn"},
      {"control", "⌃"},
      {"option", "⌥"},
      {"command", "⌘"},
      {"ctrl", "Ctrl"},
      {"alt", "Alt"},
      {"alt.graph", "AltGr"},
      {"super", "Super"},
      {"windows", "Win"},
      {"delete.backward", "⌫"},
      {"delete.forward", "⌦"},
      {"arrow.right.to.line.compact", "⇥"},
      {"return", "↩"},
      {"projective", "⌤"},
      {"arrowtriangle.up.fill", "▲"},
      {"arrowtriangle.left.fill", "◀"},
      {"arrowtriangle.down.fill", "▼"},
      {"arrowtriangle.right.fill", "▶"},
      {"arrow.up", "⇞"},
      {"arrow.up.backward", "↖"},
      {"arrow.down", "⇟"},
      {"arrow.up.right", "↘"},
  };
  for (const auto& g : glyphs) {
    if (name == QLatin1String(g.name)) return QString::fromUtf8(g.glyph);
  }
  return {};
}

symbol_keycap_view_t::symbol_keycap_view_t(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  label_ = make_label(this, Qt::AlignCenter, 13);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->addWidget(label_);
}

void symbol_keycap_view_t::set_symbol_name(const QString& name) {
  name_ = name;
  const QString glyph = symbol_glyph(name);
  // A word (a PC keyboard's "Super") smaller than a symbol, to fit its key.
  QFont font = label_->font();
  font.setPointSizeF(glyph.size() > 2 ? 9 : 13);
  label_->setFont(font);
  label_->setText(glyph);
}

character_key_view_t::character_key_view_t(QWidget* parent) : handled_key_view_t(parent) {
  text_ = new text_keycap_view_t(this);
  dual_ = new dual_text_keycap_view_t(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  layout->addWidget(dual_);
  dual_->hide();
}

void character_key_view_t::set_keycap_mode(std::uint64_t mode) {
  mode_ = mode;
  if (mode > option_caps_lock) return;
  const auto which = static_cast<keycap_t>(mode);
  // Plain, caps lock and option show the shifted keycap beside theirs
  // unless the two differ only in case.
  const bool dual = !hide_secondary_ && (which == plain || which == caps_lock || which == option);
  if (dual) {
    dual_->set_string_value(text_of(which));
    dual_->set_secondary_string_value(text_of(which == option ? option_shift : shift));
    text_->hide();
    dual_->show();
  } else {
    text_->set_string_value(text_of(which));
    dual_->hide();
    text_->show();
  }
}

static_key_view_t::static_key_view_t(QWidget* parent) : handled_key_view_t(parent) {
  text_ = new text_keycap_view_t(this, 12);
  fill(this, text_);
}

helper_key_view_t::helper_key_view_t(QWidget* parent) : handled_key_view_t(parent) {
  symbol_ = new symbol_keycap_view_t(this);
  function_symbol_ = new symbol_keycap_view_t(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(symbol_);
  layout->addWidget(function_symbol_);
  function_symbol_->hide();
}

void helper_key_view_t::set_keycap_mode(std::uint64_t mode) {
  mode_ = mode;
  if (mode > 1) return;
  symbol_->setVisible(mode == 0);
  function_symbol_->setVisible(mode == 1);
}

QString helper_key_view_t::shown_symbol() const {
  return function_symbol_->isHidden() ? symbol_->symbol_name() : function_symbol_->symbol_name();
}

modifier_key_view_t::modifier_key_view_t(QWidget* parent) : key_view_t(parent) {
  symbol_ = new symbol_keycap_view_t(this);
  fill(this, symbol_);
}

void modifier_key_view_t::trigger_key_down_handler() {
  if (key_down_handler) key_down_handler(key_code(), flag_);
}

function_key_view_t::function_key_view_t(QWidget* parent) : handled_key_view_t(parent) {
  text_ = new text_keycap_view_t(this, 12);
  text_->set_text_colour(grey_500());
  fill(this, text_);
}

void function_key_view_t::set_keycap_mode(std::uint64_t mode) {
  mode_ = mode;
  if (mode == 1) {
    text_->set_text_colour(Qt::white);
  } else if (mode == 0) {
    set_hover(false);
    set_pressed(false);
    text_->set_text_colour(grey_500());
  }
}

void function_key_view_t::enterEvent(QEnterEvent* event) {
  if (mode_ == 1) handled_key_view_t::enterEvent(event);
}

void function_key_view_t::leaveEvent(QEvent* event) {
  if (mode_ == 1) handled_key_view_t::leaveEvent(event);
}

void function_key_view_t::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (mode_ == 1) handled_key_view_t::mousePressEvent(event);
}

void function_key_view_t::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (mode_ == 1) handled_key_view_t::mouseReleaseEvent(event);
}

}  // namespace ui
