#include "ui/main/addressbook/books_tags_list.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/addressbook/link_file.h"
#include "ui/main/addressbook/new_item_sheet.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// Internal ids of the rows that are no tag node (tag nodes carry their
// node's address, never one of these).
constexpr quintptr id_books_group = 1;
constexpr quintptr id_tags_group = 2;
constexpr quintptr id_book = 3;

bool path_within(const QString& node, const QString& path) {
  return path == node || path.startsWith(node + QLatin1Char('/'));
}

}  // namespace

books_tags_model_t::books_tags_model_t(books_tags_list_t& list) : list_(list) {}

books_tags_model_t::kind_t books_tags_model_t::kind_of(const QModelIndex& index) const {
  if (!index.isValid()) return kind_t::none;
  switch (index.internalId()) {
    case id_books_group:
      return kind_t::books_group;
    case id_tags_group:
      return kind_t::tags_group;
    case id_book:
      return kind_t::book;
    default:
      return kind_t::tag;
  }
}

const roster_book_t* books_tags_model_t::book_at(const QModelIndex& index) const {
  if (kind_of(index) != kind_t::book) return nullptr;
  const auto row = static_cast<std::size_t>(index.row());
  return row < list_.rosters_.size() ? &list_.rosters_[row] : nullptr;
}

const roster_tag_tree_t* books_tags_model_t::tag_at(const QModelIndex& index) const {
  if (kind_of(index) != kind_t::tag) return nullptr;
  return static_cast<const roster_tag_tree_t*>(index.internalPointer());
}

QModelIndex books_tags_model_t::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0 || row >= rowCount(parent)) return QModelIndex();
  switch (kind_of(parent)) {
    case kind_t::none:
      return createIndex(row, 0, row == 0 ? id_books_group : id_tags_group);
    case kind_t::books_group:
      return createIndex(row, 0, id_book);
    case kind_t::tags_group:
      return createIndex(row, 0, list_.tag_tree_->children()[static_cast<std::size_t>(row)].get());
    case kind_t::tag:
      return createIndex(row, 0, tag_at(parent)->children()[static_cast<std::size_t>(row)].get());
    case kind_t::book:
      break;
  }
  return QModelIndex();
}

QModelIndex books_tags_model_t::parent(const QModelIndex& child) const {
  switch (kind_of(child)) {
    case kind_t::book:
      return books_group();
    case kind_t::tag: {
      const roster_tag_tree_t* up = tag_at(child)->parent();
      if (up == nullptr || up == list_.tag_tree_.get()) return tags_group();
      return createIndex(up->row_in_parent(), 0, const_cast<roster_tag_tree_t*>(up));
    }
    default:
      return QModelIndex();
  }
}

int books_tags_model_t::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  switch (kind_of(parent)) {
    case kind_t::none:
      return 2;
    case kind_t::books_group:
      return static_cast<int>(list_.rosters_.size());
    case kind_t::tags_group:
      return static_cast<int>(list_.tag_tree_->children().size());
    case kind_t::tag:
      return static_cast<int>(tag_at(parent)->children().size());
    case kind_t::book:
      break;
  }
  return 0;
}

int books_tags_model_t::columnCount(const QModelIndex& parent) const {
  static_cast<void>(parent);
  return 1;
}

QVariant books_tags_model_t::data(const QModelIndex& index, int role) const {
  const kind_t kind = kind_of(index);
  const roster_book_t* book = book_at(index);
  if (role == Qt::DisplayRole) {
    switch (kind) {
      case kind_t::books_group:
        return ui_text(list_.texts_, "tq.abook.title.short");
      case kind_t::tags_group:
        return ui_text(list_.texts_, "tq.abook.tag.label");
      case kind_t::book:
        return book != nullptr ? book->roster_name() : QString();
      case kind_t::tag:
        return tag_at(index)->short_name();
      case kind_t::none:
        break;
    }
    return QVariant();
  }
  if (role == Qt::FontRole) {
    QFont font = QApplication::font();
    font.setPointSize(12);
    const bool chosen = book != nullptr && list_.selected_roster_ &&
                        list_.selected_roster_->roster_id() == book->roster_id();
    const bool group = kind == kind_t::books_group || kind == kind_t::tags_group;
    font.setWeight(group || chosen ? QFont::DemiBold : QFont::Normal);
    return font;
  }
  if (role == Qt::DecorationRole) {
    if (kind == kind_t::books_group)
      return QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon);
    if (kind == kind_t::tags_group)
      return QApplication::style()->standardIcon(QStyle::SP_FileDialogListView);
  }
  return QVariant();
}

Qt::ItemFlags books_tags_model_t::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const kind_t kind = kind_of(index);
  if (kind == kind_t::book || kind == kind_t::tag) flags |= Qt::ItemIsDropEnabled;
  return flags;
}

QStringList books_tags_model_t::mimeTypes() const {
  return {QString::fromLatin1(address_book_item_mime), QString::fromLatin1(speed_dial_item_mime)};
}

Qt::DropActions books_tags_model_t::supportedDropActions() const {
  return Qt::MoveAction | Qt::CopyAction;
}

namespace {

bool copy_held(Qt::DropAction action) {
  return action == Qt::CopyAction ||
         (QGuiApplication::keyboardModifiers() & (Qt::AltModifier | Qt::ControlModifier)) != 0;
}

}  // namespace

bool books_tags_model_t::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                         int column, const QModelIndex& parent) const {
  static_cast<void>(row);
  static_cast<void>(column);
  return data != nullptr &&
         list_.validate_drop(*data, parent, copy_held(action)) != Qt::IgnoreAction;
}

bool books_tags_model_t::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                      int column, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  return list_.accept_drop(*data, parent, copy_held(action));
}

books_tags_list_t::books_tags_list_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      tag_tree_(roster_tag_tree_t::root_node_with_full_names({})),
      model_(std::make_unique<books_tags_model_t>(*this)),
      outline_(new books_tags_outline_t(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(outline_);
  outline_->setHeaderHidden(true);
  outline_->setModel(model_.get());
  outline_->setSelectionMode(QAbstractItemView::SingleSelection);
  outline_->setDragDropMode(QAbstractItemView::DropOnly);
  outline_->setAcceptDrops(true);
  outline_->setDropIndicatorShown(true);
  outline_->setFrameShape(QFrame::NoFrame);
  outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  outline_->setContextMenuPolicy(Qt::CustomContextMenu);
  QPalette palette = outline_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  outline_->setPalette(palette);
  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { on_selection_changed(); });
  connect(outline_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { show_menu(at); });
  for (auto signal : {&QTreeView::expanded, &QTreeView::collapsed})
    connect(outline_, signal, this, [this] { fit_width(); });
  connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] { fit_width(); });
  outline_->expandAll();
  outline_->installEventFilter(this);
  fit_width();
}

void books_tags_list_t::fit_width() {
  const int needed = outline_->needed_width();
  if (needed != minimumWidth()) setMinimumWidth(needed);
}

bool books_tags_list_t::eventFilter(QObject* watched, QEvent* event) {
  const bool key_event = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  if (watched == outline_ && key_event) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress &&
        (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
      const QModelIndex target = menu_target();
      if (action_enabled(action_t::remove, target)) remove(target);
      return true;
    }
    if (event->type() == QEvent::KeyRelease && key->key() == Qt::Key_Right &&
        key->modifiers() == Qt::NoModifier) {
      focusNextPrevChild(true);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

books_tags_list_t::~books_tags_list_t() {
  // The view lets go of the model before the model goes.
  outline_->setModel(nullptr);
  if (question_) delete question_.data();
}

void books_tags_list_t::set_tags(std::vector<roster_tag_name_t> tags) {
  tags_ = std::move(tags);
  QStringList names;
  for (const roster_tag_name_t& tag : tags_) names << tag.tag_name;
  model_->rebuild([&] { tag_tree_ = roster_tag_tree_t::root_node_with_full_names(names); });
}

void books_tags_list_t::set_enabled(bool enabled) {
  outline_->setEnabled(enabled);
  auto* effect = new QGraphicsOpacityEffect(outline_);
  effect->setOpacity(enabled ? 1.0 : 0.33);
  outline_->setGraphicsEffect(effect);
}

bool books_tags_list_t::is_enabled() const { return outline_->isEnabled(); }

int books_tags_list_t::row_of(const QModelIndex& index) const {
  int row = 0;
  for (QModelIndex at = model_->books_group(); at.isValid(); at = outline_->indexBelow(at), ++row)
    if (at == index) return row;
  return -1;
}

QModelIndex books_tags_list_t::index_at_row(int row) const {
  QModelIndex at = model_->books_group();
  for (int i = 0; i < row && at.isValid(); ++i) at = outline_->indexBelow(at);
  return at;
}

void books_tags_list_t::on_selection_changed() {
  if (skip_notification_) {
    skip_notification_ = false;
    return;
  }
  const QModelIndexList chosen = outline_->selectionModel()->selectedIndexes();
  if (chosen.isEmpty()) {
    selected_tag_path_.clear();
    if (delegate_ != nullptr) delegate_->did_select_tags(nullptr);
    return;
  }
  const QModelIndex index = chosen.front();
  switch (model_->kind_of(index)) {
    case books_tags_model_t::kind_t::books_group:
      selected_roster_ = roster_book_t::joint();
      selected_tag_path_.clear();
      if (delegate_ != nullptr) delegate_->did_select_roster(*selected_roster_);
      break;
    case books_tags_model_t::kind_t::tags_group:
      // The group itself cannot stay chosen.
      outline_->clearSelection();
      break;
    case books_tags_model_t::kind_t::book:
      selected_tags_.clear();
      selected_roster_ = *model_->book_at(index);
      selected_tag_path_.clear();
      if (delegate_ != nullptr) delegate_->did_select_roster(*selected_roster_);
      break;
    case books_tags_model_t::kind_t::tag: {
      const roster_tag_tree_t* node = model_->tag_at(index);
      selected_tags_.clear();
      selected_tag_path_ = node->full_name();
      for (const QString& leaf : node->leaf_names()) selected_tags_.emplace_back(leaf);
      if (delegate_ != nullptr) delegate_->did_select_tags(&selected_tags_);
      break;
    }
    case books_tags_model_t::kind_t::none:
      break;
  }
  outline_->viewport()->update();
}

void books_tags_list_t::reload_data() {
  int row = -1;
  if (selected_roster_ && selected_roster_->roster_id() != 0) {
    for (std::size_t i = 0; i < rosters_.size(); ++i)
      if (rosters_[i].roster_id() == selected_roster_->roster_id()) row = static_cast<int>(i) + 1;
  }
  model_->reset();
  outline_->expand(model_->books_group());
  outline_->expand(model_->tags_group());
  const QModelIndexList chosen = outline_->selectionModel()->selectedIndexes();
  const int selected_row = chosen.isEmpty() ? -1 : row_of(chosen.front());
  if (row < 0 || row == selected_row || selected_tag_path_.isEmpty()) return;
  QModelIndex found;
  for (QModelIndex at = outline_->indexBelow(model_->tags_group()); at.isValid();
       at = outline_->indexBelow(at)) {
    const roster_tag_tree_t* node = model_->tag_at(at);
    if (node == nullptr || !path_within(node->full_name(), selected_tag_path_)) continue;
    outline_->expand(at);
    if (node->full_name() == selected_tag_path_) {
      found = at;
      break;
    }
  }
  if (!found.isValid()) return;
  skip_notification_ = true;
  outline_->selectionModel()->select(found, QItemSelectionModel::ClearAndSelect);
  if (delegate_ != nullptr) delegate_->did_select_tags(&selected_tags_);
}

void books_tags_list_t::select_default_roster() {
  base::logger_t("addressbook").info("selectDefaultRoster");
  skip_notification_ = false;
  const QModelIndex target =
      rosters_.empty() ? model_->books_group() : model_->index(0, 0, model_->books_group());
  outline_->selectionModel()->select(target, QItemSelectionModel::ClearAndSelect);
}

Qt::DropAction books_tags_list_t::validate_drop(const QMimeData& mime, const QModelIndex& target,
                                                bool copy) const {
  if (!selected_roster_ || selected_roster_->roster_id() == 0) return Qt::IgnoreAction;
  const books_tags_model_t::kind_t kind = model_->kind_of(target);
  if (mime.hasFormat(QString::fromLatin1(address_book_item_mime))) {
    if (kind == books_tags_model_t::kind_t::book) return copy ? Qt::CopyAction : Qt::MoveAction;
    const roster_tag_tree_t* node = model_->tag_at(target);
    if (node != nullptr && node->children().empty()) return Qt::CopyAction;
    return Qt::IgnoreAction;
  }
  if (mime.hasFormat(QString::fromLatin1(speed_dial_item_mime)) &&
      kind == books_tags_model_t::kind_t::book) {
    return Qt::CopyAction;
  }
  return Qt::IgnoreAction;
}

bool books_tags_list_t::accept_drop(const QMimeData& mime, const QModelIndex& target, bool copy) {
  if (delegate_ == nullptr) return false;
  const std::uint64_t from = selected_roster_ ? selected_roster_->roster_id() : 0;
  if (mime.hasFormat(QString::fromLatin1(address_book_item_mime))) {
    bool ok = false;
    // Decimal, or hexadecimal after 0x, or octal after a leading 0.
    const std::uint64_t item_id =
        mime.data(QString::fromLatin1(address_book_item_mime)).trimmed().toULongLong(&ok, 0);
    if (!ok) return false;
    if (const roster_book_t* book = model_->book_at(target)) {
      if (book->roster_id() == from) return false;
      if (copy) {
        delegate_->copy_roster_item(item_id, from, book->roster_id());
      } else {
        delegate_->move_roster_item(item_id, from, book->roster_id());
      }
      return true;
    }
    if (const roster_tag_tree_t* node = model_->tag_at(target)) {
      delegate_->assign_tag(roster_tag_name_t(node->full_name()), item_id);
      return true;
    }
    return true;
  }
  if (mime.hasFormat(QString::fromLatin1(speed_dial_item_mime))) {
    const QByteArray bytes = mime.data(QString::fromLatin1(speed_dial_item_mime));
    const auto values = parse_plist(std::string_view(bytes.constData(), bytes.size()));
    const roster_book_t* book = model_->book_at(target);
    if (!values || book == nullptr) return false;
    std::optional<std::uint32_t> cid;
    QString name;
    for (const auto& [key, value] : *values) {
      bool ok = false;
      if (key == "cid") {
        const uint parsed = QString::fromStdString(value).toUInt(&ok, 10);
        if (ok) cid = parsed;
      }
      if (key == "name") name = QString::fromStdString(value);
    }
    if (!cid) return false;
    delegate_->create_roster_item(*cid, name, book->roster_id());
    return true;
  }
  return false;
}

QModelIndex books_tags_list_t::menu_target() const {
  const QModelIndex clicked =
      outline_->indexAt(outline_->viewport()->mapFromGlobal(QCursor::pos()));
  if (clicked.isValid() && !outline_->selectionModel()->isSelected(clicked)) return clicked;
  const QModelIndexList chosen = outline_->selectionModel()->selectedIndexes();
  return chosen.isEmpty() ? QModelIndex() : chosen.front();
}

bool books_tags_list_t::action_enabled(action_t action, const QModelIndex& target) const {
  if (!is_enabled()) return false;
  const roster_book_t* book = model_->book_at(target);
  const bool book_chosen = selected_roster_ && selected_roster_->roster_id() != 0;
  switch (action) {
    case action_t::remove:
      if (book != nullptr && book->roster_id() != 0) return (book->roster().flags & 1) == 0;
      return (!selected_tags_.empty() && book_chosen) ||
             (model_->tag_at(target) != nullptr && book_chosen);
    case action_t::rename:
      return book != nullptr && book->roster_id() != 0;
    case action_t::create_new_book:
      break;
  }
  return true;
}

void books_tags_list_t::show_menu(const QPoint& at) {
  const QModelIndex target = menu_target();
  QMenu menu(this);
  QAction* add = menu.addAction(ui_text(texts_, "tq.abook.menu.add"));
  QAction* del = menu.addAction(ui_text(texts_, "tq.abook.menu.remove"));
  QAction* ren = menu.addAction(ui_text(texts_, "tq.abook.menu.rename"));
  add->setEnabled(action_enabled(action_t::create_new_book, target));
  del->setEnabled(action_enabled(action_t::remove, target));
  ren->setEnabled(action_enabled(action_t::rename, target));
  QAction* picked = menu.exec(outline_->viewport()->mapToGlobal(at));
  if (picked == add) create_new_book();
  if (picked == del) remove(target);
  if (picked == ren) rename(target);
}

namespace {

// Closes the sheet later: its own button's signal is still running.
void dismiss(std::unique_ptr<new_item_sheet_t>& sheet) {
  if (!sheet) return;
  sheet->hide();
  sheet.release()->deleteLater();
}

}  // namespace

void books_tags_list_t::create_new_book() {
  dismiss(sheet_);
  sheet_ = new_item_sheet_t::for_new_address_book(texts_, this);
  sheet_->completion = [this](const std::optional<QString>& name) {
    if (name && delegate_ != nullptr) delegate_->add_roster(*name);
    dismiss(sheet_);
  };
  sheet_->open();
}

void books_tags_list_t::rename(const QModelIndex& target) {
  const roster_book_t* book = model_->book_at(target);
  if (book == nullptr || book->roster_id() == 0) return;
  const std::uint64_t id = book->roster_id();
  dismiss(sheet_);
  sheet_ = new_item_sheet_t::for_address_book_rename(texts_, book->roster_name(), this);
  sheet_->completion = [this, id](const std::optional<QString>& name) {
    if (name) {
      for (roster_book_t& held : rosters_) {
        if (held.roster_id() != id) continue;
        held.update_name(*name);
        if (delegate_ != nullptr) delegate_->update_roster(held);
        break;
      }
    }
    dismiss(sheet_);
  };
  sheet_->open();
}

void books_tags_list_t::remove(const QModelIndex& target) {
  const roster_book_t* book = model_->book_at(target);
  const roster_tag_tree_t* node = model_->tag_at(target);
  const bool book_chosen = selected_roster_ && selected_roster_->roster_id() != 0;
  if (!(book != nullptr && book->roster_id() != 0) && !(node != nullptr && book_chosen)) return;
  if (question_) delete question_.data();
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  QPushButton* yes =
      box->addButton(ui_text(texts_, "tq.abook.menu.remove"), QMessageBox::AcceptRole);
  box->addButton(ui_text(texts_, "tq.dlg.cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(yes);
  if (book != nullptr && book->roster_id() != 0) {
    const roster_book_t chosen = *book;
    box->setText(chosen.roster_name());
    box->setInformativeText(ui_text(texts_, "tq.abook.dlg.delete"));
    connect(yes, &QPushButton::clicked, this, [this, chosen] {
      if (delegate_ != nullptr) delegate_->delete_roster(chosen);
    });
  } else {
    const QStringList leaves = node->leaf_names();
    box->setText(node->short_name());
    box->setInformativeText(ui_text(texts_, "tq.abook.osx.dlg.tag_delete"));
    connect(yes, &QPushButton::clicked, this, [this, leaves] {
      std::vector<roster_tag_name_t> tags;
      for (const QString& leaf : leaves) tags.emplace_back(leaf);
      selected_tag_path_.clear();
      if (delegate_ != nullptr) delegate_->delete_roster_tags(tags);
    });
  }
  question_ = box;
  box->open();
}

}  // namespace ui
