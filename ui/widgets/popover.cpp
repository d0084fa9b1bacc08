#include "ui/widgets/popover.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <cmath>

namespace ui {

namespace {

bool across(popover_edge_t edge) {
  return edge == popover_edge_t::left || edge == popover_edge_t::right;
}

popover_edge_t opposite(popover_edge_t edge) {
  switch (edge) {
    case popover_edge_t::left:
      return popover_edge_t::right;
    case popover_edge_t::right:
      return popover_edge_t::left;
    case popover_edge_t::below:
      return popover_edge_t::above;
    case popover_edge_t::above:
      return popover_edge_t::below;
  }
  return edge;
}

QRect frame_for(QRect anchor, QSize content, QPointF along, popover_edge_t edge,
                const popover_metrics_t& metrics) {
  const QSize size = popover_size(content, edge, metrics);
  const int x_along =
      anchor.x() + static_cast<int>(std::floor((anchor.width() - content.width()) * along.x()));
  const int y_along =
      anchor.y() + static_cast<int>(std::floor((anchor.height() - content.height()) * along.y()));
  switch (edge) {
    case popover_edge_t::left:
      return {QPoint(anchor.x() - size.width(), y_along), size};
    case popover_edge_t::right:
      return {QPoint(anchor.x() + anchor.width(), y_along), size};
    case popover_edge_t::below:
      return {QPoint(x_along, anchor.y() + anchor.height()), size};
    case popover_edge_t::above:
      return {QPoint(x_along, anchor.y() - size.height()), size};
  }
  return {};
}

// Whether the frame stays inside the screen on the edge's own side.
bool inside_on_its_side(QRect frame, QRect screen, popover_edge_t edge) {
  switch (edge) {
    case popover_edge_t::left:
      return frame.left() >= screen.left();
    case popover_edge_t::right:
      return frame.x() + frame.width() <= screen.x() + screen.width();
    case popover_edge_t::below:
      return frame.y() + frame.height() <= screen.y() + screen.height();
    case popover_edge_t::above:
      return frame.top() >= screen.top();
  }
  return false;
}

}  // namespace

QSize popover_size(QSize content, popover_edge_t edge, const popover_metrics_t& metrics) {
  QSize size = content + QSize(2, 2);
  if (across(edge))
    size.rwidth() += metrics.arrow.height();
  else
    size.rheight() += metrics.arrow.height();
  return size;
}

QRect popover_content_frame(QRect frame, popover_edge_t edge, const popover_metrics_t& metrics) {
  QRect inner = frame.adjusted(1, 1, -1, -1);
  const int arrow = metrics.arrow.height();
  switch (edge) {
    case popover_edge_t::left:  // the arrow on the right
      inner.setWidth(inner.width() - arrow);
      break;
    case popover_edge_t::right:  // on the left
      inner.setLeft(inner.left() + arrow);
      break;
    case popover_edge_t::below:  // at the top
      inner.setTop(inner.top() + arrow);
      break;
    case popover_edge_t::above:  // at the bottom
      inner.setHeight(inner.height() - arrow);
      break;
  }
  return inner;
}

popover_place_t place_popover(QRect anchor, QSize content, QPointF along, popover_edge_t preferred,
                              QRect screen, const popover_metrics_t& metrics) {
  const popover_edge_t first = preferred;
  const popover_edge_t second = opposite(preferred);
  const popover_edge_t third = across(preferred) ? popover_edge_t::above : popover_edge_t::right;
  const popover_edge_t fourth = opposite(third);
  for (popover_edge_t edge : {first, second, third, fourth}) {
    const QRect frame = frame_for(anchor, content, along, edge, metrics);
    if (!frame.isEmpty() && screen.contains(frame)) return {edge, frame};
  }
  popover_edge_t edge = preferred;
  QRect frame = frame_for(anchor, content, along, edge, metrics);
  if (!inside_on_its_side(frame, screen, edge)) {
    edge = opposite(preferred);
    frame = frame_for(anchor, content, along, edge, metrics);
  }
  // Qt's y grows downwards: the right and top edges are clamped last.
  int x = std::max(frame.x(), screen.x());
  if (x + frame.width() > screen.x() + screen.width())
    x = screen.x() + screen.width() - frame.width();
  int y = std::min(frame.y(), screen.y() + screen.height() - frame.height());
  y = std::max(y, screen.y());
  frame.moveTo(x, y);
  return {edge, frame};
}

popover_t::popover_t(QWidget* content, QObject* parent) : QObject(parent), content_(content) {}

popover_t::~popover_t() {
  hook(false);
  if (window_ != nullptr) {
    if (content_ != nullptr && content_->parent() == window_) content_->setParent(nullptr);
    delete window_.data();
  }
}

bool popover_t::shown() const { return window_ != nullptr && window_->isVisible() && !closing_; }

void popover_t::show_relative_to(QRect rect, QWidget* view, popover_edge_t preferred) {
  if (content_ == nullptr || view == nullptr) return;
  if (rect.isEmpty()) rect = view->rect();
  const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
  const QScreen* screen =
      view->screen() != nullptr ? view->screen() : QGuiApplication::primaryScreen();
  const QRect visible = screen != nullptr ? screen->availableGeometry() : QRect();
  if (!shown()) original_size_ = content_->size();
  const QSize content = content_size_.isEmpty() ? content_->size() : content_size_;
  const popover_place_t place = place_popover(anchor, content, along_, preferred, visible);

  if (shown()) {
    if (place.edge == edge_) {
      window_->setGeometry(place.frame);
      content_->setGeometry(popover_content_frame(QRect(QPoint(), place.frame.size()), edge_));
      return;
    }
    content_->setParent(nullptr);
    delete window_.data();
  }
  edge_ = place.edge;
  if (will_show) will_show();
  parent_window_ = view->window();
  auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  window->setAttribute(Qt::WA_TranslucentBackground);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window_ = window;
  content_->setParent(window);
  content_->setGeometry(popover_content_frame(QRect(QPoint(), place.frame.size()), edge_));
  content_->show();
  window->setGeometry(place.frame);
  closing_ = false;
  // A window shown anew on another edge leaves no hooks of the old one.
  hook(false);
  hook(true);
  if (animates_) {
    window->setWindowOpacity(0.0);
    window->show();
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(fade_ms_);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
      if (did_show) did_show();
    });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    window->show();
    if (did_show) did_show();
  }
}

void popover_t::hook(bool on) {
  if (on && behaviour_ != popover_behaviour_t::owner_closes) {
    qApp->installEventFilter(this);
    if (behaviour_ == popover_behaviour_t::transient)
      deactivation_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) {
                                if (state != Qt::ApplicationActive) close();
                              });
    return;
  }
  if (qApp != nullptr) qApp->removeEventFilter(this);
  disconnect(deactivation_);
}

bool popover_t::inside(QWidget* window, QPoint global) const {
  return window != nullptr && window->isVisible() && window->frameGeometry().contains(global);
}

bool popover_t::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool transient = behaviour_ == popover_behaviour_t::transient;
  const bool wanted =
      transient ? type == QEvent::MouseButtonPress : type == QEvent::MouseButtonRelease;
  if (wanted && shown() && watched->isWidgetType()) {
    const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (!inside(window_, at) && (transient || inside(parent_window_, at))) close();
  }
  if (type == QEvent::WindowStateChange && watched == parent_window_.data() && shown()) close_now();
  return false;
}

void popover_t::close_now() {
  const bool before = animates_;
  animates_ = false;
  close();
  animates_ = before;
}

void popover_t::close() {
  if (!shown()) return;
  hook(false);
  if (will_close) will_close();
  closing_ = true;
  if (fade_ != nullptr) fade_->stop();
  if (animates_) {
    auto* fade = new QPropertyAnimation(window_, "windowOpacity", window_);
    fade->setDuration(fade_ms_);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { finish_close(); });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    finish_close();
  }
}

void popover_t::finish_close() {
  if (window_ != nullptr) window_->hide();
  closing_ = false;
  if (did_close) did_close();
  if (content_ != nullptr) content_->resize(original_size_);
}

}  // namespace ui
