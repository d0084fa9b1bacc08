#include "ui/session/features/string_compose.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>
#include <algorithm>
#include <array>

namespace ui {

namespace {

constexpr std::uint32_t x_return = 36;
constexpr std::uint32_t x_tab = 23;
constexpr std::uint32_t x_escape = 9;
constexpr std::uint32_t x_backspace = 22;

// Tab and F1-F12.
constexpr std::array<std::uint32_t, 13> break_keys = {23, 67, 68, 69, 70, 71, 72,
                                                      73, 74, 75, 76, 95, 96};
// The 48 keys of the main block: grave, the digit row, the three letter
// rows with their punctuation, and space.
constexpr std::array<std::uint32_t, 48> character_keys = {
    49, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
    35, 51, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 65};
// Left, right, down, up.
constexpr std::array<std::uint32_t, 4> edit_helper_keys = {113, 114, 116, 111};

template <std::size_t n>
bool in(const std::array<std::uint32_t, n>& keys, std::uint32_t code) {
  return std::find(keys.begin(), keys.end(), code) != keys.end();
}

// No caret in the field: the composition is what shows.
class no_caret_style_t final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

bool layout_needs_compose(std::uint32_t layout) {
  return layout == 83 || layout == 75 || layout == 160 || layout == 161;
}

string_compose_field_t::string_compose_field_t(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_InputMethodEnabled);
  QFont f = font();
  f.setPointSize(24);
  setFont(f);
  setStyleSheet(QStringLiteral("background: transparent; color: white;"));
  auto* style = new no_caret_style_t;
  style->setParent(this);
  setStyle(style);
}

void string_compose_field_t::inputMethodEvent(QInputMethodEvent* event) {
  preedit_ = event->preeditString();
  QLineEdit::inputMethodEvent(event);
  if (composition_changed) composition_changed();
}

void string_compose_field_t::drop_composition() {
  if (preedit_.isEmpty()) return;
  QInputMethodEvent none;
  QCoreApplication::sendEvent(this, &none);
  preedit_.clear();
}

string_compose_t::string_compose_t(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("string_compose"));
  setStyleSheet(QStringLiteral(
      "#string_compose { background: rgba(10, 132, 255, 178); border-radius: 25px; }"));
  field_ = new string_compose_field_t(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 0, 5, 0);
  layout->addWidget(field_);
  field_->setFixedWidth(70);
  setFixedHeight(80);
  QObject::connect(field_, &QLineEdit::textChanged, this, [this] { text_changed(); });
  field_->composition_changed = [this] {
    if (shown_) fit_editor();
  };
  if (parent != nullptr) parent->installEventFilter(this);
  hide();
}

bool string_compose_t::is_editing() const {
  if (!field_->preedit().isEmpty()) return true;
  const QString text = field_->text();
  return !text.isEmpty() && text.size() != current_length_;
}

string_compose_t::result_t string_compose_t::process_event(const QKeyEvent& event) {
  skip_transfer_ = false;
  const std::uint32_t code = event.nativeScanCode();
  const bool editing = is_editing();
  QPointer<string_compose_t> self(this);
  if (editing && (code == x_return || code == x_tab)) {
    if (!is_korean()) return local;
    end_editor_if_needed();
    return forward;
  }
  if (editing && code == x_escape) {
    skip_transfer_ = true;
    end_editor_if_needed();
    return local;
  }
  if (editing && code == x_backspace) {
    skip_transfer_ = true;
    QTimer::singleShot(0, this, [self] {
      if (self) self->resize_editor();
    });
    return local;
  }
  if (editing && in(edit_helper_keys, code)) return local;
  if (in(break_keys, code)) {
    end_editor_if_needed();
    return forward;
  }
  if (!in(character_keys, code)) return forward;
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    end_editor_if_needed();
    return forward;
  }
  // Shown first: a hidden field cannot hold the focus the input method
  // composes into. An input method may answer later than the key, so an
  // empty field stays open here; the text change or the next key closes it.
  if (!editing) start_editor();
  if (!field_->hasFocus()) field_->setFocus(Qt::OtherFocusReason);
  QTimer::singleShot(0, this, [self] {
    if (self) self->fit_editor();
  });
  return local;
}

void string_compose_t::start_editor() {
  shown_ = true;
  place();
  show();
  raise();
}

void string_compose_t::end_editor() {
  // Emptying the field is no text to send.
  const bool skip = skip_transfer_;
  skip_transfer_ = true;
  field_->drop_composition();
  field_->clear();
  skip_transfer_ = skip;
  current_length_ = 0;
  shown_ = false;
  hide();
}

void string_compose_t::end_editor_if_needed() {
  if (is_editing()) end_editor();
}

void string_compose_t::resize_editor() {
  if (field_->text().isEmpty() && field_->preedit().isEmpty()) {
    end_editor();
    return;
  }
  fit_editor();
}

void string_compose_t::fit_editor() {
  const QFontMetrics metrics(field_->font());
  const int text_width =
      std::min(500, metrics.horizontalAdvance(field_->text() + field_->preedit()));
  field_->setFixedWidth(std::max(text_width, 40) + 30);
  adjustSize();
  place();
}

void string_compose_t::text_changed() {
  const QString text = field_->text();
  if (!text.isEmpty()) {
    if (!skip_transfer_) {
      const QString sent = text.mid(current_length_);
      if (sink_) sink_(sent);
      const QSignalBlocker quiet(field_);
      field_->setText(field_->text().mid(sent.size() + current_length_));
    }
    QPointer<string_compose_t> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->after_text_change();
    });
  }
  current_length_ = field_->text().size();
}

void string_compose_t::after_text_change() {
  if (!is_editing()) end_editor();
}

void string_compose_t::place() {
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  adjustSize();
  move((parent->width() - width()) / 2, parent->height() - height() - 20);
}

bool string_compose_t::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && shown_) place();
  return false;
}

}  // namespace ui
