#pragma once
// Small pieces the windows share: a label that acts as a link, the tool tip
// of a link, the program's greys, a text's width, and the little jump of a
// status field (a rise, a landing, a smaller rise and a landing); a date
// shown by a template in the user's locale and a list kept by a test.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QLocale>
#include <QUrl>
#include <QVariantAnimation>
#include <functional>
#include <vector>

namespace ui {

// The link's text up to its query: what a link's tool tip shows.
QString url_tooltip(const QUrl& url);

// The greys of 500 to 800.
QColor grey_500();
QColor grey_600();
QColor grey_700();
QColor grey_800();

int text_width(const QString& text, const QFont& font);

// `when` in `locale`'s own layout for the fields the template names: y, M, d
// give the locale's short date; H (24-hour), h (12-hour) or j (the locale's
// choice) with m and s give the time with the locale's separator. "HH.mm"
// is 14:05 in English and 14.05 in Finnish.
QString date_from_template(const QDateTime& when, const QString& pattern,
                           const QLocale& locale = QLocale());

// The items `keep(item, index, stop)` answers true for, in order; setting
// `stop` ends the walk after the current item.
template <class T, class keep_t>
QList<T> filtered(const QList<T>& items, keep_t keep) {
  QList<T> kept;
  bool stop = false;
  for (qsizetype i = 0; i < items.size() && !stop; ++i) {
    if (keep(items[i], i, stop)) kept.push_back(items[i]);
  }
  return kept;
}

// The heights of the jump, one each tenth of a second, ending on the ground.
std::vector<double> jump_heights();
// The jump as an animation of a vertical offset (negative is up), played
// once over its whole length.
QVariantAnimation* make_jump_animation(QObject* parent);

class link_label_t : public QLabel {
 public:
  // 1 coloured while the pointer is over it, 2 underlined then (the
  // default), 3 always underlined.
  enum appearance_t { coloured_on_hover = 1, underlined_on_hover = 2, underlined = 3 };

  explicit link_label_t(const QString& text, QWidget* parent = nullptr);

  void set_appearance(appearance_t appearance);
  // The link opened by a click unless a click handler is set; the tool tip
  // shows it.
  void set_link(const QUrl& url);
  void set_click_handler(std::function<void()> handler) { on_click_ = std::move(handler); }
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  appearance_t appearance_ = underlined_on_hover;
  QUrl url_;
  std::function<void()> on_click_;
  bool hovered_ = false;
};

}  // namespace ui
