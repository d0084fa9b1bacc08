/*
 * Shows the address book's entries as a sortable table or as a grid of tiles, each wrapping a Qt
 * view and its model. set_items replaces the model's rows; user selections, double clicks and
 * right clicks come back through delegate_, while selections made in code run under
 * skip_notification_ so that they aren't echoed. The table works through a sorting proxy, so a
 * view row has to be mapped to the source before an entry is looked up; the tiles use model rows
 * directly. Drags from both end in entry_drag_data, which writes a link file into a temporary
 * folder owned by the widget.
 */
#include "ui/main/addressbook/contact_presentations.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/main/addressbook/link_file.h"
#include "ui/main/drawing_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// Reuses the opacity effect from an earlier call. A widget holds one graphics effect and owns it,
// so an effect of another type would be replaced and deleted here.
void set_alpha(QWidget& widget, bool enabled) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(&widget);
    widget.setGraphicsEffect(effect);
  }
  effect->setOpacity(enabled ? 1.0 : 0.33);
}

// Passing the owner to the constructor installs the layout, so the owner must not have a layout
// yet.
QVBoxLayout* bare_layout(QWidget* owner) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

}  // namespace

QMimeData* entry_drag_data(const address_book_item_t& item, const QString& folder) {
  // An entry without a unique id has nothing to be identified by, and the null result makes the
  // view start no drag at all. Otherwise the caller owns the returned object.
  if (!item.roster_item.unique_id) return nullptr;
  auto* mime = new QMimeData;
  // The id travels as decimal text: 42 becomes the two bytes "42".
  mime->setData(QString::fromLatin1(address_book_item_mime),
                QByteArray::number(static_cast<qulonglong>(*item.roster_item.unique_id)));
  if (!folder.isEmpty()) {
    // The file is written when the drag starts, not on the drop. The folder outlives the drag, so
    // dragging the same entry again finds the first name taken and gets one ending in " 2". If the
    // file can't be made, the drag still carries the id.
    const link_file_result_t made = create_link_file(folder, item);
    if (made.ok) mime->setUrls({QUrl::fromLocalFile(made.path)});
  }
  return mime;
}

QString contact_presentation_t::drag_folder() const {
  // Made on the first drag, so a list nobody drags from leaves no folder behind. QTemporaryDir
  // deletes the folder with its contents when this widget goes, so dragged link files last no
  // longer than that. The member is mutable because this method is const.
  if (!drag_dir_) drag_dir_ = std::make_unique<QTemporaryDir>();
  return drag_dir_->isValid() ? drag_dir_->path() : QString();
}

void contact_presentation_t::popup_menu(const QPoint& global) {
  // The pointer is a QPointer and turns null if the menu is destroyed first. popup returns at
  // once, without waiting for a choice.
  if (menu_) menu_->popup(global);
}

// ---- table ----

void contacts_table_model_t::set_items(std::vector<address_book_item_t> items) {
  // The reset tells the proxy and the view to drop their indexes. Pointers handed out by item()
  // are invalid after this too.
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

// Takes a source row, not a row of the sorted view. The negative test comes before the cast, since
// -1 would turn into a huge unsigned number. The pointer is good until the next set_items.
const address_book_item_t* contacts_table_model_t::item(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

int contacts_table_model_t::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent has to report zero; Qt expects this of a flat model.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int contacts_table_model_t::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

// Answers the roles the table uses and gives an empty value for the rest. The picture column has
// no display text; its sort value is the online state's number, which puts entries of the same
// state together.
QVariant contacts_table_model_t::data(const QModelIndex& index, int role) const {
  const address_book_item_t* entry = item(index.row());
  if (entry == nullptr) return QVariant();
  const roster_entry_t& e = entry->roster_item;
  switch (index.column()) {
    case column_picture:
      if (role == sort_role) return static_cast<qlonglong>(entry->online_state());
      break;
    case column_contact:
      if (role == Qt::DisplayRole) return e.name;
      if (role == Qt::ToolTipRole) return e.address();
      // Names sort without regard to case, as the user reads them.
      if (role == sort_role) return e.name.toCaseFolded();
      break;
    case column_client_id:
      if (role == Qt::DisplayRole) return e.formatted_cid();
      // Sorted as a number, not as the formatted text: 9 comes before 10, while as text "10" would
      // come first.
      if (role == sort_role) return static_cast<qulonglong>(e.cid);
      break;
    default:
      break;
  }
  return QVariant();
}

QVariant contacts_table_model_t::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section < 0 || section >= headers_.size()) return QVariant();
  return headers_[section];
}

Qt::ItemFlags contacts_table_model_t::flags(const QModelIndex& index) const {
  // Without the drag flag an out-of-range index can't start a drag either.
  if (item(index.row()) == nullptr) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList contacts_table_model_t::mimeTypes() const {
  return {QString::fromLatin1(address_book_item_mime), QStringLiteral("text/uri-list")};
}

QMimeData* contacts_table_model_t::mimeData(const QModelIndexList& indexes) const {
  // The first dragged row only.
  for (const QModelIndex& index : indexes) {
    // A selected row arrives as one index per column, all leading to the same entry, so returning
    // at the first hit also avoids writing one link file per column.
    if (const address_book_item_t* entry = item(index.row()))
      return entry_drag_data(*entry, drag_folder_ ? drag_folder_() : QString());
  }
  return nullptr;
}

// The blanks on both sides are the chip's padding and count in the width measured by paint.
QString contact_cells_delegate_t::tag_label(const address_data_t& item) {
  if (item.roster_item.tags.empty()) return QString();
  return QStringLiteral(" %1 ").arg(item.roster_item.tags.front().short_name());
}

void contact_cells_delegate_t::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  // The delegate expects a view whose model is a sort proxy over contacts_table_model_t. With
  // another arrangement entry stays null and the default drawing takes over. The table model has
  // no Q_OBJECT macro, hence dynamic_cast for it.
  const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model());
  const auto* model = proxy == nullptr
                          ? nullptr
                          : dynamic_cast<const contacts_table_model_t*>(proxy->sourceModel());
  const address_book_item_t* entry =
      model == nullptr ? nullptr : model->item(proxy->mapToSource(index).row());
  if (entry == nullptr || index.column() == contacts_table_model_t::column_client_id) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The row's background only: the cell's text is drawn below.
  QStyleOptionViewItem plain = option;
  // initStyleOption fills in the display text again from the model, so the text has to be cleared
  // after this call, not before.
  initStyleOption(&plain, index);
  plain.text.clear();
  plain.features &= ~QStyleOptionViewItem::HasDisplay;
  QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, option.widget);
  if (option.state & QStyle::State_Selected)
    painter->fillRect(option.rect, option.palette.highlight());
  // Pen, brush, font and render hint change below; the view goes on to draw other cells with the
  // same painter, so restore must be reached on each path from here.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const roster_entry_t& e = entry->roster_item;
  const QRect r = option.rect.adjusted(4, 3, -4, -3);
  if (index.column() == contacts_table_model_t::column_picture) {
    // A 4:3 picture as high as the padded cell. With a font height of 17 the constructor makes
    // rows 2 * 17 + 12 = 46 high, so r is 40 high and the picture 40 * 4 / 3 = 53 wide, within the
    // 56 left of the 64 pixel column.
    const QRect picture(r.left(), r.top(), r.height() * 4 / 3, r.height());
    if (!e.thumbnail.isNull()) {
      painter->drawImage(picture, e.thumbnail,
                         aspect_fill_view_t::source_rect(e.thumbnail.size(), picture.size()));
    } else {
      // 315 degrees: from the top left corner down to the bottom right.
      const std::array<QColor, 2> colours = e.gradient_colours();
      QLinearGradient gradient(picture.topLeft(), picture.bottomRight());
      gradient.setColorAt(0, colours[0]);
      gradient.setColorAt(1, colours[1]);
      painter->fillRect(picture, gradient);
    }
    // Entries that aren't monitored get no dot, so the missing dot differs from any state colour.
    if (entry->online_state() != address_data_t::not_monitored) {
      painter->setPen(Qt::white);
      painter->setBrush(status_dot_t::colour_of(entry->online_state()));
      // QRect::right() is the last column inside, so a 9 pixel box starting at right() - 9 ends
      // one pixel short of the picture's edge.
      painter->drawEllipse(QRect(picture.right() - 9, picture.bottom() - 9, 9, 9));
    }
  } else {
    const QPalette::ColorRole text =
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    QFont bold = option.font;
    bold.setBold(true);
    const int line = r.height() / 2;
    QRect name_rect(r.left(), r.top(), r.width(), line);
    const QString chip = tag_label(*entry);
    if (!chip.isEmpty()) {
      // The chip takes at most half the width, leaving room for the name. For r from 0 to 199 and
      // a label 30 wide, the chip is 34 wide and starts at 165, and the name then ends at 161,
      // four pixels before it.
      const int width = std::min(option.fontMetrics.horizontalAdvance(chip) + 4, r.width() / 2);
      const QRect chip_rect(r.right() - width, r.top() + 2, width, line - 4);
      QPainterPath path;
      path.addRoundedRect(chip_rect, 4, 4);
      painter->fillPath(path, QColor::fromRgbF(0.29f, 0.5f, 0.82f, 1.0f));
      painter->setPen(Qt::white);
      painter->drawText(chip_rect, Qt::AlignCenter,
                        option.fontMetrics.elidedText(chip, Qt::ElideRight, width));
      name_rect.setRight(chip_rect.left() - 4);
    }
    painter->setPen(option.palette.color(text));
    // The name is elided with the bold font's metrics, as bold text is usually wider than
    // option.fontMetrics would say.
    painter->setFont(bold);
    painter->drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(e.name, Qt::ElideRight, name_rect.width()));
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    // The address takes what the name line leaves, so an odd height loses no pixel: 41 splits into
    // 20 and 21.
    const QRect address_rect(r.left(), r.top() + line, r.width(), r.height() - line);
    painter->drawText(address_rect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(e.address(), Qt::ElideRight, r.width()));
  }
  painter->restore();
}

QSize contact_cells_delegate_t::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Room for two text lines plus padding, even where the default hint covers one line.
  return {size.width(), std::max(size.height(), 2 * option.fontMetrics.height() + 10)};
}

// Order matters here: the view needs its model before its selection model can be connected, and
// sorting is turned on after the proxy has its source and sort role.
contacts_table_t::contacts_table_t(app::i_ui_texts_t& texts, QWidget* parent)
    : contact_presentation_t(parent),
      model_(new contacts_table_model_t([this] { return drag_folder(); }, this)),
      proxy_(new QSortFilterProxyModel(this)),
      table_(new QTableView(this)) {
  setObjectName(QStringLiteral("contacts_table"));
  model_->set_headers({ui_text(texts, "tq.abook.osx.sort_online"),
                       ui_text(texts, "tq.abook.sort.name"), ui_text(texts, "tq.abook.sort.cid")});
  proxy_->setSourceModel(model_);
  // The proxy compares the values data() gives for sort_role, not the text on screen.
  proxy_->setSortRole(contacts_table_model_t::sort_role);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortLocaleAware(true);
  // Rows keep their places when data changes; reload_data does the sorting again on request.
  proxy_->setDynamicSortFilter(false);
  table_->setModel(proxy_);
  table_->setItemDelegate(new contact_cells_delegate_t(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setDragEnabled(true);
  table_->setDragDropMode(QAbstractItemView::DragOnly);
  table_->setDefaultDropAction(Qt::LinkAction);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(2 * fontMetrics().height() + 12);
  table_->horizontalHeader()->setSectionResizeMode(contacts_table_model_t::column_contact,
                                                   QHeaderView::Stretch);
  table_->setColumnWidth(contacts_table_model_t::column_picture, 64);
  table_->setShowGrid(false);
  // Turning sorting on sorts at once by the header's current indicator, so the wanted column and
  // order are set right after it.
  table_->setSortingEnabled(true);
  table_->sortByColumn(contacts_table_model_t::column_contact, Qt::AscendingOrder);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { right_click(pos); });
  // setModel gave the table this selection model. Setting another model later would bring a new
  // one, and this connection would have to be made again.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { selection_changed(); });
  connect(table_, &QAbstractItemView::doubleClicked, this, [this] { connect_to_selected(); });
  bare_layout(this)->addWidget(table_);
  set_presentation_enabled(true);
}

void contacts_table_t::set_items(std::vector<address_book_item_t> items) {
  // Replacing the rows drops the selection. The flag keeps that from reaching the delegate as if
  // the user had deselected; the caller selects again with select_items if it wants to.
  skip_notification_ = true;
  model_->set_items(std::move(items));
  skip_notification_ = false;
}

// Walks the proxy's rows, so the result has the order on screen. Source rows B, A sorted by name
// come out as A, B.
std::vector<address_book_item_t> contacts_table_t::items() const {
  std::vector<address_book_item_t> sorted;
  sorted.reserve(model_->items().size());
  for (int row = 0; row < proxy_->rowCount(); ++row)
    sorted.push_back(*model_->item(proxy_->mapToSource(proxy_->index(row, 0)).row()));
  return sorted;
}

void contacts_table_t::reload_data() {
  // Repeats the sort the header shows. With dynamic sorting off, the proxy does the work even when
  // column and order are unchanged.
  proxy_->sort(table_->horizontalHeader()->sortIndicatorSection(),
               table_->horizontalHeader()->sortIndicatorOrder());
}

// Matches whole entries with ==, where the tiles compare the cid alone. The selection model
// doesn't enforce the view's single selection mode, so several matches are all selected.
void contacts_table_t::select_items(const std::vector<address_book_item_t>& items) {
  QItemSelection rows;
  for (int row = 0; row < proxy_->rowCount(); ++row) {
    const address_book_item_t* shown =
        model_->item(proxy_->mapToSource(proxy_->index(row, 0)).row());
    for (const address_book_item_t& wanted : items) {
      // From column 0 to column 2, the full row; selectedRows() elsewhere leaves out rows that are
      // selected in part.
      if (*shown == wanted) rows.select(proxy_->index(row, 0), proxy_->index(row, 2));
    }
  }
  // With no match, or an empty list, the present selection stays.
  if (rows.isEmpty()) return;
  // Cleared right after, not by the next change: a selection that changes
  // nothing would otherwise swallow the user's next one.
  skip_notification_ = true;
  table_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  skip_notification_ = false;
}

void contacts_table_t::scroll_to_top() { table_->scrollToTop(); }

// The index counts rows as shown, so it goes to the proxy unmapped. Column 0 is measured, which
// makes the point the middle of the picture cell, given in the coordinates of the top-level
// window.
std::optional<QPoint> contacts_table_t::item_center(std::size_t index) const {
  if (index >= static_cast<std::size_t>(proxy_->rowCount())) return std::nullopt;
  const QRect rect = table_->visualRect(proxy_->index(static_cast<int>(index), 0));
  if (!rect.isValid()) return std::nullopt;
  return table_->viewport()->mapTo(window(), rect.center());
}

// isEnabled also answers false while a parent widget is disabled.
bool contacts_table_t::presentation_enabled() const { return table_->isEnabled(); }

void contacts_table_t::set_presentation_enabled(bool enabled) {
  table_->setEnabled(enabled);
  set_alpha(*table_, enabled);
}

// Runs for the user's changes. A cleared selection is reported as an empty list, which the tiles
// don't do.
void contacts_table_t::selection_changed() {
  if (skip_notification_ || delegate_ == nullptr) return;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    delegate_->did_select_items({});
    return;
  }
  const address_book_item_t* entry = model_->item(proxy_->mapToSource(rows.front()).row());
  if (entry != nullptr) delegate_->did_select_items({*entry});
}

// The delegate hears of the clicked entry before the menu opens, so the menu's actions meet the
// right one. It is told directly because a row that is already selected emits no selectionChanged.
// A click on empty space opens the menu with no report.
void contacts_table_t::right_click(const QPoint& pos) {
  const QModelIndex at = table_->indexAt(pos);
  if (at.isValid() && delegate_ != nullptr) {
    if (const address_book_item_t* entry = model_->item(proxy_->mapToSource(at).row()))
      delegate_->did_select_items({*entry});
  }
  popup_menu(table_->viewport()->mapToGlobal(pos));
}

// Serves the double click as well, by which time the first click has selected the row.
void contacts_table_t::connect_to_selected() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty() || delegate_ == nullptr) return;
  if (const address_book_item_t* entry = model_->item(proxy_->mapToSource(rows.front()).row()))
    delegate_->open_items({*entry});
}

// ---- tiles ----

QMimeData* contact_tiles_model_t::mimeData(const QModelIndexList& indexes) const {
  for (const QModelIndex& index : indexes) {
    // No proxy here: the index row is the position in items(). The sign is tested before the cast.
    if (index.row() >= 0 && static_cast<std::size_t>(index.row()) < items().size())
      return entry_drag_data(items()[static_cast<std::size_t>(index.row())],
                             drag_folder_ ? drag_folder_() : QString());
  }
  return nullptr;
}

Qt::ItemFlags contact_tiles_model_t::flags(const QModelIndex& index) const {
  // Tiles of the address book are renamed in the details, not in place.
  return address_book_model_t::flags(index) & ~Qt::ItemIsEditable;
}

contact_tiles_t::contact_tiles_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                                 QWidget* parent)
    : contact_presentation_t(parent),
      model_(new contact_tiles_model_t([this] { return drag_folder(); }, this)),
      view_(new QListView(this)),
      thumbs_(new thumb_item_delegate_t(texts, settings, thumb_form_t::big, this)) {
  setObjectName(QStringLiteral("contact_tiles"));
  view_->setModel(model_);
  thumbs_->set_address_book_style(true);
  // Works on the form and style set so far, so set_show_small_tiles calls it again after a change
  // of form.
  thumbs_->install(*view_);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setDragEnabled(true);
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  view_->setDefaultDropAction(Qt::LinkAction);
  thumbs_->hooks().double_click = [this](const QModelIndex& index) {
    // An invalid index has row -1, which becomes the largest size_t and fails the range test
    // below.
    const auto row = static_cast<std::size_t>(index.row());
    if (delegate_ != nullptr && row < model_->items().size())
      delegate_->open_items({model_->items()[row]});
  };
  thumbs_->hooks().right_click = [this](const QModelIndex& index, const QPoint& global) {
    right_click(index, global);
  };
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { selection_changed(); });
  bare_layout(this)->addWidget(view_);
  set_presentation_enabled(true);
}

// The new form goes in first, then the delegate is installed again, and the layout runs last so
// that it sees the new form.
void contact_tiles_t::set_show_small_tiles(bool small) {
  small_ = small;
  thumbs_->set_form(small ? thumb_form_t::small : thumb_form_t::big);
  thumbs_->install(*view_);
  reload_data();
}

void contact_tiles_t::set_items(std::vector<address_book_item_t> items) {
  skip_notification_ = true;
  model_->set_items(std::move(items));
  skip_notification_ = false;
}

void contact_tiles_t::reload_data() {
  // A repaint alone would keep the old item positions; the layout is computed anew first.
  view_->doItemsLayout();
  view_->viewport()->update();
}

void contact_tiles_t::select_items(const std::vector<address_book_item_t>& items) {
  // Compared before selection_ is overwritten. The size test goes first because this form of
  // std::equal reads as many entries from selection_ as items has.
  const bool same = items.size() == selection_.size() &&
                    std::equal(items.begin(), items.end(), selection_.begin());
  selection_ = items;
  for (const address_book_item_t& wanted : items) {
    for (std::size_t row = 0; row < model_->items().size(); ++row) {
      // Matching by cid finds an entry whose other fields have changed since. The first match is
      // selected and ends the search; without one the view's selection stays, though selection_
      // already holds the new list.
      if (model_->items()[row].roster_item.cid != wanted.roster_item.cid) continue;
      const QModelIndex at = model_->index(static_cast<int>(row));
      skip_notification_ = true;
      view_->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
      skip_notification_ = false;
      // Selecting the same list again, as after a refresh, must not move the view under the user.
      if (!same) view_->scrollTo(at, QAbstractItemView::PositionAtTop);
      return;
    }
  }
}

void contact_tiles_t::scroll_to_top() { view_->scrollToTop(); }

std::optional<QPoint> contact_tiles_t::item_center(std::size_t index) const {
  if (index >= static_cast<std::size_t>(model_->rowCount())) return std::nullopt;
  const QRect rect = view_->visualRect(model_->index(static_cast<int>(index)));
  if (!rect.isValid()) return std::nullopt;
  return view_->viewport()->mapTo(window(), rect.center());
}

// The selection mode stands for the enabled state, so the view widget itself stays enabled, unlike
// the table.
bool contact_tiles_t::presentation_enabled() const {
  return view_->selectionMode() != QAbstractItemView::NoSelection;
}

void contact_tiles_t::set_presentation_enabled(bool enabled) {
  view_->setSelectionMode(enabled ? QAbstractItemView::SingleSelection
                                  : QAbstractItemView::NoSelection);
  set_alpha(*view_, enabled);
}

void contact_tiles_t::selection_changed() {
  if (skip_notification_ || delegate_ == nullptr) return;
  const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
  // An empty selection is not reported, and selection_ keeps the last entry.
  if (rows.isEmpty()) return;
  const auto row = static_cast<std::size_t>(rows.front().row());
  if (row >= model_->items().size()) return;
  // Remembered before the report, so a delegate that passes the same entry back to select_items
  // causes no scrolling.
  selection_ = {model_->items()[row]};
  delegate_->did_select_items(selection_);
}

void contact_tiles_t::right_click(const QModelIndex& index, const QPoint& global) {
  const auto row = static_cast<std::size_t>(index.row());
  if (index.isValid() && row < model_->items().size()) {
    // The flag holds back selection_changed, so the delegate gets one report, the direct one
    // below, even if the tile was selected already.
    skip_notification_ = true;
    view_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    skip_notification_ = false;
    selection_ = {model_->items()[row]};
    if (delegate_ != nullptr) delegate_->did_select_items(selection_);
  }
  popup_menu(global);
}

// Opens the first selected tile; does nothing without a selection or a delegate.
void contact_tiles_t::connect_to_selected() {
  const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
  if (rows.isEmpty() || delegate_ == nullptr) return;
  const auto row = static_cast<std::size_t>(rows.front().row());
  if (row < model_->items().size()) delegate_->open_items({model_->items()[row]});
}

}  // namespace ui
