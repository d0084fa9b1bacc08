/*
 * Draws address entries as cards or list rows and turns mouse and key input on them into hook
 * calls. Painting, clicks and tool tips take their places from the same rectangle functions and
 * ask the same visibility functions, so what is drawn and what reacts stay in step. The entry
 * behind an index comes from the model through item_of, and without one nothing is drawn. A rename
 * runs from rename() through the editor to the renamed hook, and the model is not written here.
 * Hooks are optional and tested before each call.
 */
#include "ui/main/addressbook/thumb_item_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

#include "base/strings/text_number.h"
#include "config/store/config_provider.h"
#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/drawing_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// Name of the dynamic property that marks an editor in which Enter was pressed. eventFilter sets
// it and setModelData reads it; every rename gets a new field, so the mark starts unset.
constexpr const char* entered_property = "korvane_rename_entered";
// Vertical distance from the top of one chip to the top of the next, whatever the height of the
// chips.
constexpr int chip_step = 20;
constexpr int chip_inset = 4;
constexpr int margin = 6;
const QColor chip_colour(qRound(0.29 * 255), qRound(0.5 * 255), qRound(0.82 * 255));
const QColor accent_colour(0x2f, 0x7b, 0xf5);

QFont chip_font() {
  QFont font = QApplication::font();
  font.setPixelSize(11);
  return font;
}

void paint_star(QPainter& p, const QRectF& r, bool filled) {
  QPainterPath star;
  const QPointF centre = r.center();
  const double outer = r.width() / 2.0;
  const double inner = outer * 0.45;
  // Ten corners, 36 degrees apart, start at the top and alternate between the outer and the inner
  // radius. For the 18 pixel star these are 9 and about 4 pixels.
  for (int i = 0; i < 10; ++i) {
    const double angle = -M_PI / 2 + i * M_PI / 5;
    const double radius = i % 2 == 0 ? outer : inner;
    const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    if (i == 0) {
      star.moveTo(at);
    } else {
      star.lineTo(at);
    }
  }
  star.closeSubpath();
  p.setPen(QPen(filled ? QColor(0xe0, 0xa0, 0x10) : QColor(0xa0, 0xa0, 0xa0), 1.2));
  p.setBrush(filled ? QColor(0xf5, 0xc0, 0x20) : QColor(255, 255, 255, 160));
  p.drawPath(star);
}

// The file manager's switch as any layer sets it; unreadable counts as off.
bool file_manager_on(config::config_provider_t* settings) {
  base::string_t text;
  // Read again on each call, so a changed setting takes effect at the next paint or click. Without
  // settings or without the key the feature is off.
  if (settings == nullptr || !settings->get("tq.features.file_manager", text)) return false;
  bool on = false;
  return base::try_string_to_bool(text, on) && on;
}

}  // namespace

// Returns one or two lines, never none. An entry without a name carries its address text as name,
// hence the comparison with the address. Such an entry shows address and client id when it has an
// alias, else the grouped client id alone, as in "123 456 789".
QStringList thumb_text_lines(const address_data_t& item) {
  const roster_entry_t& entry = item.roster_item;
  const QString address = entry.address();
  if (entry.name.isEmpty() || entry.name == address) {
    if (!entry.alias.isEmpty()) return {address, entry.formatted_cid()};
    return {entry.formatted_cid()};
  }
  return {entry.name, address};
}

// Stacks the chips down from the top right corner, each at most half the view wide. The result can
// be shorter than the input, as chips that no longer fit are dropped; the first one is placed in
// any case.
std::vector<QRect> tag_chip_frames(QSize view, const std::vector<QSize>& fitted) {
  std::vector<QRect> frames;
  const int w_limit = view.width() / 2;
  int offset = 0;
  for (const QSize& size : fitted) {
    const int w = std::min(size.width(), w_limit);
    const int h = size.height();
    frames.emplace_back(view.width() - w - chip_inset, chip_inset + offset, w, h);
    offset += chip_step;
    // Tests the next chip's offset with the height of the one just placed. In a view 56 high with
    // chips 16 high the limit is 36: offset 20 passes, 40 does not, so two chips are shown.
    if (offset > view.height() - chip_inset - h) break;
  }
  return frames;
}

QString tag_chip_text(const roster_tag_name_t& tag) {
  return QStringLiteral(" %1 ").arg(tag.short_name());
}

thumb_item_delegate_t::thumb_item_delegate_t(app::i_ui_texts_t& texts,
                                             config::config_provider_t* settings, thumb_form_t form,
                                             QObject* parent)
    : QStyledItemDelegate(parent), texts_(texts), settings_(settings), form_(form) {}

QSize thumb_item_delegate_t::item_size(thumb_form_t form) {
  switch (form) {
    case thumb_form_t::big:
      return {200, 170};
    case thumb_form_t::small:
      return {150, 124};
    case thumb_form_t::list:
      break;
  }
  // The list size stands after the switch so that every path returns a value.
  return {520, 56};
}

// The view doesn't take ownership of the delegate, so the delegate has to live as long as the view
// uses it.
void thumb_item_delegate_t::install(QAbstractItemView& view) {
  view.setItemDelegate(this);
  // Clicks and keys don't open the editor by themselves; it opens through rename().
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setMouseTracking(true);
  if (auto* list = qobject_cast<QListView*>(&view)) {
    const bool icons = form_ != thumb_form_t::list;
    list->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setSpacing(icons ? 6 : 2);
    // Holds because sizeHint depends on the form alone and not on the entry.
    list->setUniformItemSizes(true);
    // Icon forms get a grid 12 pixels larger than the item each way, 212 by 182 for the big one.
    // An empty size turns the grid off for the list.
    list->setGridSize(icons ? item_size(form_) + QSize(12, 12) : QSize());
  }
}

void thumb_item_delegate_t::rename(QAbstractItemView& view, const QModelIndex& index) {
  view.setCurrentIndex(index);
  // An explicit edit() call works in spite of NoEditTriggers, but the model must still flag the
  // item as editable.
  view.edit(index);
}

// Gives null for an invalid index, whose model is null, and for a model that doesn't implement the
// data source interface, such as a plain proxy. Callers must check the result.
const address_data_t* thumb_item_delegate_t::item_of(const QModelIndex& index) {
  const auto* source = dynamic_cast<const i_address_data_source_t*>(index.model());
  return source == nullptr ? nullptr : source->address_data(index.row());
}

QRect thumb_item_delegate_t::picture_rect(const QRect& rect) const {
  if (form_ == thumb_form_t::list) {
    // The list picture is as high as the row without its margins, in the ratio 4 to 3: a row 56
    // high gives 44 high and 58 wide.
    const int side = rect.height() - 2 * margin;
    return {rect.left() + margin, rect.top() + margin, side * 4 / 3, side};
  }
  // The picture takes 58 percent of the card's height, which is 98 of 170 pixels in the big form;
  // the text gets the rest.
  const int height = rect.height() * 58 / 100;
  return {rect.left() + margin, rect.top() + margin, rect.width() - 2 * margin, height};
}

// The space left of the text, 12 or 14 pixels beyond the margin, is where paint puts the online
// dot. In the list the text ends before the connect button.
QRect thumb_item_delegate_t::text_rect(const QRect& rect) const {
  const QRect picture = picture_rect(rect);
  if (form_ == thumb_form_t::list) {
    const int right = button_rect(rect, button_connect).left() - margin;
    return QRect(QPoint(picture.right() + 2 * margin + 12, rect.top() + margin),
                 QPoint(right, rect.bottom() - margin));
  }
  return QRect(QPoint(rect.left() + margin + 14, picture.bottom() + 4),
               QPoint(rect.right() - margin, rect.bottom() - margin));
}

QRect thumb_item_delegate_t::star_rect(const QRect& rect) const {
  const QRect picture = picture_rect(rect);
  if (form_ == thumb_form_t::list) {
    const int right = button_rect(rect, button_connect).left() - margin;
    return {right - 18, rect.top() + (rect.height() - 18) / 2, 18, 18};
  }
  return {picture.right() - 22, picture.top() + 4, 18, 18};
}

QRect thumb_item_delegate_t::button_rect(const QRect& rect, button_t button) const {
  constexpr int side = 28;
  constexpr int gap = 4;
  // Buttons are placed from the right edge by their enum value, so a hidden button leaves its slot
  // empty and the others don't move.
  const int from_right = button_count - static_cast<int>(button);
  // The 1 is added because right() is the last pixel inside the rectangle. In a row 520 wide from
  // 0 the last button starts at 519 - 6 - 28 + 1 = 486 and ends at 513, leaving the margin of 6.
  return {rect.right() - margin - from_right * side - (from_right - 1) * gap + 1,
          rect.top() + (rect.height() - side) / 2, side, side};
}

// Entries that carry discovery data have no star, nor does the address-book style, where paint
// draws the tag chips instead.
bool thumb_item_delegate_t::star_visible(const address_data_t& item) const {
  return !address_book_style_ && item.discovery == nullptr;
}

bool thumb_item_delegate_t::button_visible(const address_data_t& item, button_t button) const {
  if (form_ != thumb_form_t::list) return false;
  if (button != button_chat) return true;
  // The chat button needs both the hook and its yes for this client id; without the hook it stays
  // hidden.
  return hooks_.has_chat_history && hooks_.has_chat_history(item.client_id());
}

// A disabled button is still drawn, in grey, and still takes its clicks; compare button_visible,
// which removes it.
bool thumb_item_delegate_t::button_enabled(button_t button) const {
  if (button == button_files) return file_manager_on(settings_);
  return true;
}

QString thumb_item_delegate_t::button_tool_tip(button_t button) const {
  // Indexed by the button's value, so the order must match the enum, as must that of the icons in
  // paint_buttons.
  static const char* const keys[button_count] = {"tq.connect.connect.btn",
                                                 "tq.connect.browse_files.btn",
                                                 "tq.abook.item.menu.vpn", "tq.chat.history"};
  return ui_text(texts_, keys[button]);
}

void thumb_item_delegate_t::paint_picture(QPainter& p, const QRect& area,
                                          const address_data_t& item) const {
  QPainterPath clip;
  clip.addRoundedRect(QRectF(area), 4, 4);
  // The saved state is restored at the end, or the rounded clip would also cut the text and the
  // chips painted later.
  p.save();
  p.setClipPath(clip);
  const QImage& thumbnail = item.roster_item.thumbnail;
  if (!thumbnail.isNull()) {
    p.drawImage(QRectF(area), thumbnail,
                aspect_fill_view_t::source_rect(thumbnail.size(), area.size()));
  } else {
    // 315 degrees: from the top left to the bottom right.
    const std::array<QColor, 2> colours = item.roster_item.gradient_colours();
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, colours[0]);
    gradient.setColorAt(1, colours[1]);
    p.fillRect(area, gradient);
  }
  p.restore();
}

void thumb_item_delegate_t::paint_chips(QPainter& p, const QRect& rect,
                                        const address_data_t& item) const {
  const QFont font = chip_font();
  const QFontMetrics metrics(font);
  std::vector<QSize> fitted;
  std::vector<QString> texts;
  for (const roster_tag_name_t& tag : item.roster_item.tags) {
    texts.push_back(tag_chip_text(tag));
    // The padding of 4 and 2 pixels keeps the text off the chip's border. Measuring needs the same
    // font that is set on the painter below.
    fitted.emplace_back(metrics.horizontalAdvance(texts.back()) + 4, metrics.height() + 2);
  }
  const std::vector<QRect> frames = tag_chip_frames(rect.size(), fitted);
  p.save();
  p.setFont(font);
  // Runs over the frames and not the tags, as there can be fewer frames.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const QRectF chip =
        QRectF(frames[i].translated(rect.topLeft())).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(QColor(255, 255, 255, 128), 0.5));
    p.setBrush(chip_colour);
    p.drawRoundedRect(chip, 4, 4);
    p.setPen(Qt::white);
    // Text is cut with an ellipsis when the chip was limited to half the card's width.
    p.drawText(chip, Qt::AlignCenter,
               metrics.elidedText(texts[i], Qt::ElideRight, frames[i].width() - 2));
  }
  p.restore();
}

void thumb_item_delegate_t::paint_buttons(QPainter& p, const QRect& rect,
                                          const address_data_t& item) const {
  static const QStyle::StandardPixmap icons[button_count] = {
      QStyle::SP_ComputerIcon, QStyle::SP_DirIcon, QStyle::SP_DriveNetIcon,
      QStyle::SP_FileDialogDetailedView};
  for (int b = 0; b < button_count; ++b) {
    const auto button = static_cast<button_t>(b);
    if (!button_visible(item, button)) continue;
    const QRect r = button_rect(rect, button);
    p.setPen(QColor(0, 0, 0, 40));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const QIcon icon = QApplication::style()->standardIcon(icons[b]);
    icon.paint(&p, r.adjusted(5, 5, -5, -5), Qt::AlignCenter,
               button_enabled(button) ? QIcon::Normal : QIcon::Disabled);
  }
}

void thumb_item_delegate_t::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const address_data_t* item = item_of(index);
  if (item == nullptr) return;
  QPainter& p = *painter;
  // The view uses one painter for all its items, so pen, brush, font and hints set here must not
  // leak into the next one.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRect rect = option.rect;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  // The background: a rounded card; the selection a thick accent border.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf4, 0xf5, 0xf7));
  p.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 5, 5);
  paint_picture(p, picture_rect(rect), *item);

  const QRect text = text_rect(rect);
  const QStringList lines = thumb_text_lines(*item);
  QFont first = option.font;
  first.setWeight(selected ? QFont::Medium : QFont::Normal);
  // The weight is set before measuring, because a medium font runs wider and the text is shortened
  // by these metrics.
  const QFontMetrics first_metrics(first);
  // The online dot before the first line.
  const QColor dot = status_dot_t::colour_of(item->online_state());
  // A fully transparent colour means that the state has no dot.
  if (dot.alpha() != 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(text.left() - 13, text.top() + (first_metrics.height() - 8) / 2.0, 8, 8));
  }
  p.setFont(first);
  p.setPen(QColor(0x20, 0x20, 0x20));
  const int line_height = first_metrics.height();
  p.drawText(QRect(text.left(), text.top(), text.width(), line_height), Qt::AlignLeft,
             first_metrics.elidedText(lines.value(0), Qt::ElideRight, text.width()));
  QFont second = option.font;
  second.setPointSizeF(second.pointSizeF() * 0.9);
  const QFontMetrics second_metrics(second);
  // From here y is the top of the next free line, so the discovery line moves up when there is no
  // second text line.
  int y = text.top() + line_height;
  if (lines.size() > 1) {
    p.setFont(second);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawText(QRect(text.left(), y, text.width(), second_metrics.height()), Qt::AlignLeft,
               second_metrics.elidedText(lines.value(1), Qt::ElideRight, text.width()));
    y += second_metrics.height();
  }
  // The discovered machine's user and computer.
  if (item->discovery != nullptr) {
    const discovery_data_t& found = *item->discovery;
    int x = text.left();
    if (!found.picture.isNull()) {
      p.drawImage(QRect(x, y + 1, second_metrics.height() - 2, second_metrics.height() - 2),
                  found.picture);
      // The picture is 2 pixels smaller than the line height and x moves by 2 more than it, which
      // leaves a gap of 4.
      x += second_metrics.height() + 2;
    }
    p.setFont(second);
    p.setPen(QColor(0x40, 0x60, 0x90));
    // Shows "ann @ desk", or just the computer name when the user is unknown.
    const QString who = found.user.isEmpty()
                            ? found.comp_name
                            : QStringLiteral("%1 @ %2").arg(found.user, found.comp_name);
    p.drawText(QRect(x, y, text.right() - x, second_metrics.height()), Qt::AlignLeft,
               second_metrics.elidedText(who, Qt::ElideRight, text.right() - x));
  }

  // Drawn after the picture, since chips and star lie on top of it.
  if (address_book_style_) {
    paint_chips(p, rect, *item);
  } else if (star_visible(*item)) {
    paint_star(p, QRectF(star_rect(rect)), item->is_favorite);
  }
  if (form_ == thumb_form_t::list) paint_buttons(p, rect, *item);
  if (selected) {
    p.setBrush(Qt::NoBrush);
    QColor border = accent_colour;
    border.setAlphaF(0.85);
    p.setPen(QPen(border, 4));
    // Half of the 4 pixel pen falls on either side of the outline, so an inset of 2 keeps the
    // border within the item. It comes last to lie above everything else.
    p.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 5, 5);
  }
  p.restore();
}

QSize thumb_item_delegate_t::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  static_cast<void>(option);
  static_cast<void>(index);
  return item_size(form_);
}

QWidget* thumb_item_delegate_t::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  static_cast<void>(option);
  static_cast<void>(index);
  // The view passes its own child as parent, so the field is cleaned up with it even if editing is
  // never finished.
  auto* field = new QLineEdit(parent);
  field->setFrame(true);
  return field;
}

void thumb_item_delegate_t::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const address_data_t* item = item_of(index);
  auto* field = qobject_cast<QLineEdit*>(editor);
  if (item == nullptr || field == nullptr) return;
  // Takes the shown name, so an entry without a name offers its address text for editing.
  field->setText(item->roster_item.name);
  field->selectAll();
}

void thumb_item_delegate_t::setModelData(QWidget* editor, QAbstractItemModel* model,
                                         const QModelIndex& index) const {
  static_cast<void>(model);
  auto* field = qobject_cast<QLineEdit*>(editor);
  // The base class also commits when the field loses focus; without the mark such a commit is
  // dropped and the entry keeps its name.
  if (field == nullptr || !field->property(entered_property).toBool()) return;
  // The entry changes once the address book says so.
  if (hooks_.renamed) hooks_.renamed(index, field->text());
}

bool thumb_item_delegate_t::eventFilter(QObject* object, QEvent* event) {
  // Only Enter renames: leaving the field or Escape restores the item.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The mark has to be set before the base filter runs, since that one starts the commit which
    // ends in setModelData.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) object->setProperty(entered_property, true);
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

void thumb_item_delegate_t::updateEditorGeometry(QWidget* editor,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const {
  static_cast<void>(index);
  const QRect text = text_rect(option.rect);
  // Covers the first text line. Starting 2 pixels further left makes up for part of the field's
  // frame, and the height is the field's own rather than the line's.
  editor->setGeometry(text.left() - 2, text.top(), text.width() + 2, editor->sizeHint().height());
}

// A result of true tells the view that the event was used up here. Left presses go on to the base
// class, as stars and buttons act on the release.
bool thumb_item_delegate_t::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  const address_data_t* item = item_of(index);
  if (item == nullptr) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (mouse == nullptr) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const QPoint at = mouse->position().toPoint();
  if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
    if (hooks_.double_click) hooks_.double_click(index);
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
    // The global position is passed on so that the receiver can open a menu there.
    if (hooks_.right_click) hooks_.right_click(index, mouse->globalPosition().toPoint());
    return true;
  }
  if (event->type() != QEvent::MouseButtonRelease || mouse->button() != Qt::LeftButton)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  // Comes before the list check because the star exists in all forms, while the buttons belong to
  // the list alone.
  if (star_visible(*item) && star_rect(option.rect).contains(at)) {
    if (hooks_.toggle_favorite) hooks_.toggle_favorite(index);
    return true;
  }
  if (form_ != thumb_form_t::list) return false;
  // Indexed by the button's value. The chat button has no entry, which is why it is branched off
  // before the table is read.
  static const int types[] = {125, 10, 200};
  for (int b = 0; b < button_count; ++b) {
    const auto button = static_cast<button_t>(b);
    if (!button_visible(*item, button) || !button_rect(option.rect, button).contains(at)) continue;
    // A click on a disabled button is used up without calling a hook.
    if (!button_enabled(button)) return true;
    if (button == button_chat) {
      if (hooks_.open_chat_history) hooks_.open_chat_history(index);
    } else if (hooks_.connect) {
      hooks_.connect(index, types[b]);
    }
    return true;
  }
  return false;
}

// Buttons of the list show their own text, disabled ones included. Elsewhere the base class shows
// the tool tip the model gives.
bool thumb_item_delegate_t::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  const address_data_t* item = item_of(index);
  if (item != nullptr && form_ == thumb_form_t::list) {
    for (int b = 0; b < button_count; ++b) {
      const auto button = static_cast<button_t>(b);
      if (button_visible(*item, button) &&
          button_rect(option.rect, button).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), button_tool_tip(button), view);
        return true;
      }
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace ui
