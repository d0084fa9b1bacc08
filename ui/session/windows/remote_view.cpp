#include "ui/session/windows/remote_view.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cstring>
#include <vector>

namespace ui {

namespace {

// Keeps a hostile or broken size from asking for a huge frame.
constexpr std::int32_t max_side = 16384;

}  // namespace

remote_view_t::remote_view_t(platform::main_queue_t& queue, QWidget* parent)
    : QOpenGLWidget(parent), queue_(queue), alive_(std::make_shared<remote_view_t*>(this)) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  update_size();
}

remote_view_t::~remote_view_t() {
  // Main thread: requests still queued find the view gone.
  alive_.reset();
}

platform::rect_t remote_view_t::bounds() { return {0, 0, width_.load(), height_.load()}; }

void remote_view_t::run_in_context(const std::function<void(platform::i_render_api_t&)>& work) {
  std::lock_guard<std::recursive_mutex> guard(draw_lock_);
  const std::int32_t w = width_.load();
  const std::int32_t h = height_.load();
  // A new size keeps the frame and its textures: a renderer may have made
  // one just before, on its own thread, and hears of the size only later.
  if (!frame_) {
    frame_ = platform::make_memory_render_surface(w, h);
  } else if (w != frame_width_ || h != frame_height_) {
    frame_->resize(w, h);
  }
  frame_width_ = w;
  frame_height_ = h;
  frame_->run_in_context(work);
}

void remote_view_t::present() {
  {
    std::lock_guard<std::recursive_mutex> guard(draw_lock_);
    if (!frame_) return;
    std::vector<std::uint8_t> pixels;
    const std::int32_t w = frame_width_;
    const std::int32_t h = frame_height_;
    frame_->run_in_context([&](platform::i_render_api_t& api) { api.read_pixels(w, h, pixels); });
    if (w <= 0 || h <= 0 || pixels.size() < static_cast<std::size_t>(w) * h * 4) return;
    // Blue, green, red, alpha bytes are ARGB32 words on this machine.
    QImage frame(w, h, QImage::Format_RGB32);
    for (std::int32_t row = 0; row < h; ++row) {
      std::memcpy(frame.scanLine(row), pixels.data() + static_cast<std::size_t>(row) * w * 4,
                  static_cast<std::size_t>(w) * 4);
    }
    std::lock_guard<std::mutex> shown_guard(shown_lock_);
    shown_ = std::move(frame);
  }
  // One repaint request at a time; the main thread never blocks this one.
  if (repaint_asked_.exchange(true)) return;
  std::weak_ptr<remote_view_t*> alive = alive_;
  queue_.post([alive] {
    auto view = alive.lock();
    if (!view) return;
    (*view)->repaint_asked_.store(false);
    (*view)->update();
    if ((*view)->presented_) (*view)->presented_();
  });
}

void remote_view_t::set_cursor(const platform::cursor_view_t& cursor) {
  const auto& p = cursor.pixels;
  if (!p.data || p.width <= 0 || p.height <= 0 || p.width > 256 || p.height > 256 ||
      p.stride < static_cast<std::int64_t>(p.width) * 4) {
    return;
  }
  QImage picture(p.width, p.height, QImage::Format_ARGB32);
  for (std::int32_t row = 0; row < p.height; ++row) {
    std::memcpy(picture.scanLine(row), p.data + row * p.stride,
                static_cast<std::size_t>(p.width) * 4);
  }
  const int hot_x = std::clamp(cursor.hot_x, 0, p.width - 1);
  const int hot_y = std::clamp(cursor.hot_y, 0, p.height - 1);
  std::weak_ptr<remote_view_t*> alive = alive_;
  queue_.post([alive, picture, hot_x, hot_y] {
    if (auto view = alive.lock()) {
      (*view)->setCursor(QCursor(QPixmap::fromImage(picture), hot_x, hot_y));
    }
  });
}

QImage remote_view_t::shown_frame() const {
  std::lock_guard<std::mutex> guard(shown_lock_);
  return shown_;
}

void remote_view_t::paintGL() {
  paints_.fetch_add(1);
  QPainter painter(this);
  const QImage frame = shown_frame();
  if (frame.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The frame is in backing pixels: one frame pixel per device pixel.
  QImage shown = frame;
  shown.setDevicePixelRatio(devicePixelRatioF());
  painter.drawImage(QPointF(0, 0), shown);
}

void remote_view_t::update_size() {
  const double ratio = devicePixelRatioF();
  width_.store(std::clamp(static_cast<std::int32_t>(width() * ratio), 0, max_side));
  height_.store(std::clamp(static_cast<std::int32_t>(height() * ratio), 0, max_side));
}

void remote_view_t::resizeEvent(QResizeEvent* event) {
  QOpenGLWidget::resizeEvent(event);
  const std::int32_t old_width = width_.load();
  const std::int32_t old_height = height_.load();
  update_size();
  // The renderer lays its picture out for the new size and draws it again.
  if ((width_.load() != old_width || height_.load() != old_height) && resized_) resized_();
}

view_point_t remote_view_t::point_of(const QPointF& logical) const {
  return backing_point(logical.x(), logical.y(), devicePixelRatioF());
}

void remote_view_t::button_event(QMouseEvent* event, bool down) {
  if (!input_) return;
  std::uint32_t code = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      code = down ? 1 : 2;
      break;
    case Qt::RightButton:
      code = down ? 3 : 4;
      break;
    default:
      code = down ? 5 : 6;
      break;
  }
  input_->button(code, point_of(event->position()));
}

void remote_view_t::mousePressEvent(QMouseEvent* event) { button_event(event, true); }

void remote_view_t::mouseReleaseEvent(QMouseEvent* event) { button_event(event, false); }

void remote_view_t::mouseMoveEvent(QMouseEvent* event) {
  if (input_) input_->moved(point_of(event->position()));
}

void remote_view_t::wheelEvent(QWheelEvent* event) {
  if (!input_) return;
  // Pixel deltas come from smooth devices; angle deltas are 120 per notch
  // of a line-based wheel.
  const bool precise = !event->pixelDelta().isNull();
  const QPointF delta =
      precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
  input_->wheel(point_of(event->position()), precise, static_cast<float>(delta.x()),
                static_cast<float>(delta.y()));
  event->accept();
}

}  // namespace ui

namespace ui {

bool remote_view_t::event(QEvent* event) {
  if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) && hovered_) {
    hovered_(event->type() == QEvent::Enter);
  }
  // Tab and Backtab belong to the remote screen, not to the focus chain.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      key_event(key, event->type() == QEvent::KeyRelease);
      return true;
    }
  }
  return QOpenGLWidget::event(event);
}

void remote_view_t::keyPressEvent(QKeyEvent* event) { key_event(event, false); }

void remote_view_t::keyReleaseEvent(QKeyEvent* event) { key_event(event, true); }

namespace {

// The X key codes of the modifiers the peer is told to let go of, by their
// bit (right control is not among them).
constexpr struct {
  std::uint32_t x_keycode;
  std::uint32_t bit;
} modifier_keys_sent[] = {{37, 0x01},  {50, 0x02}, {62, 0x04}, {133, 0x08},
                          {134, 0x10}, {64, 0x20}, {108, 0x40}};

}  // namespace

std::uint32_t remote_view_t::modifier_bits(const std::set<std::uint32_t>& held) {
  std::uint32_t bits = 0;
  for (const auto& m : modifier_keys_sent) {
    if (held.count(m.x_keycode) != 0) bits |= m.bit;
  }
  return bits;
}

std::uint32_t remote_view_t::take_sent_modifiers(std::uint32_t held) {
  std::uint32_t sent = 0;
  for (const auto& m : modifier_keys_sent) {
    if (pressed_.count(m.x_keycode) == 0) continue;
    sent |= m.bit;
    if ((held & m.bit) == 0) pressed_.erase(m.x_keycode);
  }
  return sent;
}

void remote_view_t::enable_string_compose(std::uint32_t layout) {
  if (compose_ == nullptr) {
    compose_ = new string_compose_t(this);
    compose_->set_sink([this](const QString& text) {
      if (key_session_ && !text.isEmpty()) {
        key_session_->text_input(base::string_t(text.toUtf8().constData()));
      }
    });
  }
  compose_->set_layout(layout);
  compose_on_ = true;
}

void remote_view_t::disable_string_compose() {
  compose_on_ = false;
  if (compose_ != nullptr) compose_->end_editor();
}

void remote_view_t::key_event(QKeyEvent* event, bool release) {
  event->accept();
  if (!key_session_) return;
  if (compose_on_ && compose_ != nullptr) {
    const string_compose_t::result_t result = compose_->process_event(*event);
    if (result == string_compose_t::drop) return;
    if (result == string_compose_t::local) {
      // The field takes it from here; its input method composes.
      QCoreApplication::sendEvent(&compose_->field(), event);
      return;
    }
  }
  // X11's Lock bit of the event's state.
  constexpr quint32 x_lock_mask = 0x2;
  local_key_t key;
  key.x_keycode = event->nativeScanCode();
  key.release = release;
  key.caps_lock = (event->nativeModifiers() & x_lock_mask) != 0;
  key.control = event->modifiers().testFlag(Qt::ControlModifier);
  key.super = event->modifiers().testFlag(Qt::MetaModifier);
  const QList<uint> text = event->text().toUcs4();
  key.character = text.isEmpty() ? 0 : text.front();
  key.dead = event->key() >= Qt::Key_Dead_Grave && event->key() <= Qt::Key_Dead_Longsolidusoverlay;
  if (release && pressed_.erase(key.x_keycode) == 0) return;
  const auto sent = translate_key(key, key_session_->sends_characters(), peer_windows_);
  if (!sent) return;
  if (!release) pressed_.insert(key.x_keycode);
  key_session_->key_event(sent->event, sent->force);
}

void remote_view_t::inputMethodEvent(QInputMethodEvent* event) {
  event->accept();
  if (!key_session_) return;
  // What was composed goes as characters, each pressed and let go.
  for (const uint code_point : event->commitString().toUcs4()) {
    app::key_event_t press;
    press.kind = app::key_event_t::op_char;
    press.character = code_point;
    key_session_->key_event(press, false);
    app::key_event_t release = press;
    release.flags = app::key_event_t::flag_key_up;
    key_session_->key_event(release, false);
  }
}

}  // namespace ui
