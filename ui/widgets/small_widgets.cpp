/*
 * Provides small helpers for text, dates and motion, and a label that acts as a link. A date
 * template is split into a date part and a time part, and the time layout is built from the
 * template's letters and the locale's short format. A simulated bounce supplies the heights that
 * become an animation's key frames. The link label keeps its hover state and appearance, and
 * changes to them or to the enabled state pass through one restyling step.
 */
#include "ui/widgets/small_widgets.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>

namespace ui {

// Cuts at the first question mark, so a fragment after the query goes too; without a query the
// whole text stays.
QString url_tooltip(const QUrl& url) {
  const QString text = url.toString();
  const qsizetype query = text.indexOf(QLatin1Char('?'));
  return query < 0 ? text : text.left(query);
}

QColor grey_500() { return QColor(85, 85, 85); }
QColor grey_600() { return QColor(75, 75, 75); }
QColor grey_700() { return QColor(37, 37, 37); }
QColor grey_800() { return QColor(26, 26, 26); }

int text_width(const QString& text, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(text);
}

namespace {

bool has_any(const QString& text, const char* letters) {
  for (const char* c = letters; *c != 0; ++c)
    if (text.contains(QLatin1Char(*c))) return true;
  return false;
}

// How often `letter` repeats at its first place in `text`.
qsizetype run_of(const QString& text, QChar letter) {
  const qsizetype at = text.indexOf(letter);
  if (at < 0) return 0;
  qsizetype end = at;
  while (end < text.size() && text[end] == letter) ++end;
  return end - at;
}

// Builds a Qt time format from the template's letters. With a locale format of "h:mm AP", the
// template "jms" takes the 12-hour clock, one hour digit and the colon from the locale and gives
// "h:mm:ss AP".
QString time_format(const QString& pattern, const QLocale& locale) {
  const QString own = locale.timeFormat(QLocale::ShortFormat);
  const bool own_24 = !own.contains(QLatin1Char('a'), Qt::CaseInsensitive);
  bool hours_24 = own_24;
  if (has_any(pattern, "Hk")) hours_24 = true;
  // Tested last, so h or K wins when a template mixes both clocks; j matches neither test and
  // keeps the locale's clock.
  if (has_any(pattern, "hK")) hours_24 = false;
  // The width the template asks for, or the locale's own for j.
  qsizetype width =
      std::max({run_of(pattern, QLatin1Char('H')), run_of(pattern, QLatin1Char('h')),
                run_of(pattern, QLatin1Char('k')), run_of(pattern, QLatin1Char('K'))});
  if (width == 0) width = std::max(run_of(own, QLatin1Char('H')), run_of(own, QLatin1Char('h')));
  // Longer runs such as HHH become two digits, and a width of 0, found nowhere, becomes one.
  width = std::clamp<qsizetype>(width, 1, 2);
  // The locale's separator after its hours.
  QString separator = QStringLiteral(":");
  const qsizetype hour = own.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
  if (hour >= 0) {
    qsizetype from = hour;
    while (from < own.size() && (own[from] == QLatin1Char('H') || own[from] == QLatin1Char('h')))
      ++from;
    // Collects what stands between the hours and the next letter: "HH.mm" gives a dot. If nothing
    // stands there, the colon stays.
    qsizetype to = from;
    while (to < own.size() && !own[to].isLetter()) ++to;
    if (to > from) separator = own.mid(from, to - from);
  }
  QString format;
  const bool hours = has_any(pattern, "HhjkK");
  if (hours) format = QString(width, hours_24 ? QLatin1Char('H') : QLatin1Char('h'));
  // The separator is added just when something precedes it, so "ms" gives "mm:ss" without a
  // leading colon.
  if (pattern.contains(QLatin1Char('m'))) format += (format.isEmpty() ? "" : separator) + "mm";
  if (pattern.contains(QLatin1Char('s'))) format += (format.isEmpty() ? "" : separator) + "ss";
  if (hours && !hours_24) format += QStringLiteral(" AP");
  return format;
}

}  // namespace

// The letters decide whether a date and a time appear, not which date fields: "y" alone gives the
// locale's whole short date. A template with none of the letters gives an empty string.
QString date_from_template(const QDateTime& when, const QString& pattern, const QLocale& locale) {
  QStringList parts;
  if (has_any(pattern, "yMLd")) parts << locale.toString(when.date(), QLocale::ShortFormat);
  if (has_any(pattern, "HhjkKms"))
    parts << locale.toString(when.time(), time_format(pattern, locale));
  return parts.join(QLatin1Char(' '));
}

std::vector<double> jump_heights() {
  std::vector<double> heights;
  double velocity = 4.5;
  double height = 0;
  // Bounded: with these constants it lands for good after 77 steps.
  for (int step = 0; step < 1000; ++step) {
    const double next = velocity / 10 + height;
    // A landing turns the speed round and keeps 70 percent of it, less the usual 0.2. The first
    // landing, at about -4.5, gives 2.95 and another bounce; the second, at about -3.05, gives
    // 1.935, which is below 2.0 and ends the loop.
    velocity = next < 0 ? velocity * -0.7 - 0.2 : velocity - 0.2;
    height = std::max(0.0, next);
    heights.push_back(height);
    if (height == 0 && velocity < 2.0) break;
  }
  return heights;
}

QVariantAnimation* make_jump_animation(QObject* parent) {
  auto* animation = new QVariantAnimation(parent);
  const std::vector<double> heights = jump_heights();
  animation->setDuration(static_cast<int>(heights.size()) * 100);
  animation->setLoopCount(1);
  animation->setStartValue(0.0);
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // Key 0 is the start value, so step i goes to i + 1 and the last lands exactly on 1 with
    // height 0. Heights are negated because y grows downwards.
    animation->setKeyValueAt(static_cast<double>(i + 1) / static_cast<double>(heights.size()),
                             -heights[i]);
  }
  return animation;
}

link_label_t::link_label_t(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextInteractionFlags(Qt::NoTextInteraction);
  restyle();
}

void link_label_t::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // restyle sets the font and palette, which raises change events of its own; answering just
  // EnabledChange keeps it from calling itself again.
  if (event->type() == QEvent::EnabledChange) restyle();
}

void link_label_t::set_appearance(appearance_t appearance) {
  appearance_ = appearance;
  restyle();
}

void link_label_t::set_link(const QUrl& url) {
  url_ = url;
  setToolTip(isEnabled() ? url_tooltip(url) : QString());
}

void link_label_t::restyle() {
  // The hand only over a link that answers.
  if (isEnabled()) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QFont f = font();
  const bool active = hovered_ && isEnabled();
  f.setUnderline(appearance_ == underlined || (appearance_ == underlined_on_hover && active));
  setFont(f);
  QPalette p = palette();
  // The usual text colour comes from a fresh label, because this label's own palette may still
  // hold the highlight from an earlier call.
  p.setColor(QPalette::WindowText, appearance_ == coloured_on_hover && active
                                       ? palette().color(QPalette::Highlight)
                                       : QLabel().palette().color(QPalette::WindowText));
  setPalette(p);
}

void link_label_t::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  restyle();
  QLabel::enterEvent(event);
}

void link_label_t::leaveEvent(QEvent* event) {
  hovered_ = false;
  restyle();
  QLabel::leaveEvent(event);
}

void link_label_t::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // The label that took the press also gets the release, even outside its bounds, so dragging off
  // before letting go cancels the click.
  if (!isEnabled() || event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
  // A click handler replaces opening the address; with neither a handler nor a valid address, the
  // click does nothing.
  if (on_click_) {
    on_click_();
  } else if (url_.isValid()) {
    QDesktopServices::openUrl(url_);
  }
}

}  // namespace ui
