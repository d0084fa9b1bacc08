/*
 * Runs one panel's table and turns what the user does in it into delegate calls. The selection is
 * held as a set of names, since row numbers lose their meaning whenever the model is reset; after
 * new items arrive the names are mapped back to rows. An edit starts in begin_edit, passes through
 * the model's setData and ends in name_edited, which picks between creating and renaming. Drags
 * carry the address of the sending list, so a panel can tell its partner's rows from its own. For
 * a new folder, call set_path before set_items.
 */
#include "ui/files/file_list.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "ui/files/fm_drag_data.h"

namespace ui {
namespace {

const QString parent_name = QStringLiteral("..");

}  // namespace

void fm_file_table_t::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  if (focus_changed) focus_changed(true);
}

void fm_file_table_t::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  // A menu opening over the window leaves the table in charge: the main
  // menu it opens keeps the table's actions.
  if (event->reason() == Qt::PopupFocusReason) return;
  if (focus_changed) focus_changed(false);
}

void fm_file_table_t::dragEnterEvent(QDragEnterEvent* event) {
  if (accepts && accepts(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void fm_file_table_t::dragMoveEvent(QDragMoveEvent* event) {
  // The question is asked again on each move, and the base class is not called, so the view's own
  // drop rules play no part.
  if (accepts && accepts(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void fm_file_table_t::dropEvent(QDropEvent* event) {
  if (dropped) dropped(event);
}

fm_file_list_t::fm_file_list_t(QWidget* parent) : QWidget(parent), table_(new fm_file_table_t) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->setParent(this);
  // The model goes in before the connections below, because setModel is what creates the selection
  // model they attach to.
  table_->setModel(&model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No click or key opens an editor by itself; begin_edit does so explicitly for the one row the
  // model allows.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  // A long name keeps to its row: cut in the middle, whole in its tool tip.
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->verticalHeader()->hide();
  table_->setSortingEnabled(true);
  table_->sortByColumn(fm_file_list_model_t::column_name, Qt::AscendingOrder);
  table_->horizontalHeader()->setSectionResizeMode(fm_file_list_model_t::column_name,
                                                   QHeaderView::Stretch);
  table_->setColumnWidth(fm_file_list_model_t::column_icon, 28);
  table_->setColumnWidth(fm_file_list_model_t::column_date, 130);
  table_->setDragEnabled(true);
  table_->setAcceptDrops(true);
  table_->setDragDropMode(QAbstractItemView::DragDrop);
  table_->setDefaultDropAction(Qt::CopyAction);
  table_->focus_changed = [this](bool in) {
    if (!delegate_) return;
    if (in) {
      delegate_->file_list_did_become_first_responder();
    } else {
      delegate_->file_list_did_resign_first_responder();
    }
  };
  table_->accepts = [this](const QMimeData* data) { return accepts_drop(data); };
  table_->dropped = [this](QDropEvent* event) {
    if (take_drop(event->mimeData())) {
      event->setDropAction(Qt::CopyAction);
      event->accept();
    } else {
      event->ignore();
    }
  };
  model_.make_drag = [this](const QModelIndexList& indexes) -> QMimeData* {
    const QStringList names = drag_names(indexes);
    if (names.isEmpty()) return nullptr;
    // Only this program's panels read the names; the peer's rows are also
    // offered to desktop targets through the direct-save exchange.
    std::unique_ptr<platform::direct_save_source_t> save;
    if (remote_ && QGuiApplication::platformName() == QLatin1String("xcb"))
      save = platform::make_x11_direct_save_source();
    // The address of this list, written as a decimal number, marks the sender; accepts_drop in the
    // other panel compares it with its other_.
    auto* data = new fm_drag_data_t(QByteArray::number(reinterpret_cast<quintptr>(this)), names,
                                    std::move(save));
    // The guarded pointer covers a save that is reported after this list has been destroyed.
    data->on_save = [list = QPointer<fm_file_list_t>(this)](const QStringList& saved,
                                                            const QString& folder) {
      if (list && list->delegate_) list->delegate_->file_list_download_files(saved, folder);
    };
    data->offer_soon();
    return data;
  };
  model_.on_name_edited = [this](int row, const QString& text) { name_edited(row, text); };
  QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { selection_changed(); });
  QObject::connect(table_, &QAbstractItemView::doubleClicked, this,
                   [this] { execute_selected_item(); });
  // After Return the text has already gone through setData, which set the editable row to -1, so
  // nothing is reported twice. After Escape the row is still set and its present name is used: a
  // new folder is created as "New Folder", while a rename sees an unchanged name and sends
  // nothing.
  QObject::connect(table_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    // An edit left without Return still ends: a new folder is still made.
    if (model_.editable_row() < 0) return;
    const int row = model_.editable_row();
    const QString text = model_.shown().value(row).name;
    model_.set_editable_row(-1);
    name_edited(row, text);
  });
}

void fm_file_list_t::set_show_parent_dir(bool on) {
  if (on == model_.show_parent_dir()) return;
  model_.set_show_parent_dir(on);
  // Passing the same items through set_items, and not just rebuilding the model, brings the
  // selection back after the reset.
  set_items(model_.items());
}

void fm_file_list_t::set_show_hidden_files(bool on) {
  if (on == model_.show_hidden()) return;
  model_.set_show_hidden(on);
  set_items(model_.items());
}

void fm_file_list_t::set_path(const QString& path) {
  // Names chosen in the old folder must not select files of the same name in the new one. Setting
  // the same path again keeps both selection and scroll position.
  if (path != path_) {
    selected_.clear();
    if (delegate_) delegate_->file_list_did_select_files(selected_);
    table_->scrollToTop();
  }
  path_ = path;
  // This only stores the path; whether the parent row appears is decided at the next rebuild.
  model_.set_path(path);
}

void fm_file_list_t::set_items(const fm_file_items_t& items) {
  new_dir_mode_ = false;
  // While the flag is set, selection_changed ignores signals, so selected_ still holds the names
  // that restore_selection needs.
  rebuilding_ = true;
  model_.set_items(items);
  rebuilding_ = false;
  restore_selection();
  select_default_if_needed();
}

void fm_file_list_t::set_focus() {
  table_->setFocus(Qt::OtherFocusReason);
  select_default_if_needed();
}

bool fm_file_list_t::is_focused() const { return table_->hasFocus(); }

// Gives the keyboard a starting row, but only in a focused table that has rows and no selection.
// Row 0 may be "..", in which case a row is highlighted while selected_ stays empty.
void fm_file_list_t::select_default_if_needed() {
  if (!is_focused() || has_selected_rows() || model_.rowCount() == 0) return;
  table_->selectRow(0);
}

bool fm_file_list_t::has_selected_rows() const {
  return !table_->selectionModel()->selectedRows().isEmpty();
}

void fm_file_list_t::restore_selection() {
  const QSet<QString> keep = selected_;
  rebuilding_ = true;
  QItemSelection selection;
  const fm_file_items_t& rows = model_.shown();
  for (int row = 0; row < rows.size(); ++row) {
    if (keep.contains(rows[row].name)) {
      // The range spans all columns because selectedRows() returns only rows that are selected in
      // full.
      selection.select(model_.index(row, 0), model_.index(row, model_.columnCount() - 1));
    }
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  rebuilding_ = false;
  // Reading the selection back drops names that are no longer shown: with "a" and "b" kept and
  // only "a" and "c" listed, selected_ becomes "a". The delegate is told even when nothing
  // changed.
  selection_changed();
}

void fm_file_list_t::select_names(const QStringList& names) {
  selected_ = QSet<QString>(names.begin(), names.end());
  restore_selection();
}

// Results follow the order of the rows on screen, not the order of selection.
fm_file_items_t fm_file_list_t::selected_items() const {
  fm_file_items_t out;
  for (const fm_file_item_t& item : model_.shown()) {
    if (selected_.contains(item.name)) out.push_back(item);
  }
  return out;
}

void fm_file_list_t::selection_changed() {
  if (rebuilding_) return;
  QSet<QString> names;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    const QString& name = model_.shown()[index.row()].name;
    // The parent row can be highlighted and opened but never enters selected_, so rename and
    // selected_items pass over it.
    if (name != parent_name) names.insert(name);
  }
  selected_ = names;
  if (delegate_) delegate_->file_list_did_select_files(selected_);
}

// With several rows selected, the current one is opened if it is part of the selection, otherwise
// the last one reported. The parent row counts as a directory, so it asks the delegate to change
// to "..".
void fm_file_list_t::execute_selected_item() {
  const QModelIndex current = table_->selectionModel()->currentIndex();
  QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  int row = rows.last().row();
  if (current.isValid() && table_->selectionModel()->isRowSelected(current.row())) {
    row = current.row();
  }
  const fm_file_item_t& item = model_.shown()[row];
  if (!delegate_) return;
  if (item.is_directory) {
    delegate_->file_list_change_directory(item.name);
  } else {
    delegate_->file_list_open_file(item.name);
  }
}

void fm_file_list_t::rename_selected_file() {
  // Renaming needs exactly one name; the loop then finds its row, and nothing happens if that name
  // is not shown.
  if (selected_.size() != 1) return;
  const QString name = *selected_.begin();
  for (int row = 0; row < model_.shown().size(); ++row) {
    if (model_.shown()[row].name == name) {
      rename_old_name_ = name;
      begin_edit(row);
      return;
    }
  }
}

void fm_file_list_t::create_new_directory() {
  // The flag makes name_edited treat the text as a new folder even if the suggested name is left
  // as it is.
  new_dir_mode_ = true;
  const int row = model_.insert_new_folder_row();
  table_->scrollToTop();
  rename_old_name_ = model_.shown()[row].name;
  begin_edit(row);
}

void fm_file_list_t::begin_edit(int row) {
  // The row must be marked before edit() is called, since the model's flags() reports only the
  // marked row's name as editable.
  model_.set_editable_row(row);
  const QModelIndex index = model_.index(row, fm_file_list_model_t::column_name);
  table_->setCurrentIndex(index);
  table_->edit(index);
  // Typing may start now: a test driving the real window waits for this.
  base::logger_t("file_manager")
      .info("The file manager edits \"%s\" in place%s",
            model_.shown().value(row).name.toUtf8().constData(),
            QApplication::focusWidget() != nullptr &&
                    table_->isAncestorOf(QApplication::focusWidget())
                ? ", its editor focused"
                : "");
}

void fm_file_list_t::finish_edit(const QString& text) {
  const int row = model_.editable_row();
  if (row < 0) return;
  // setData clears the editable row and calls name_edited, the same path a commit from the real
  // editor takes.
  model_.setData(model_.index(row, fm_file_list_model_t::column_name), text, Qt::EditRole);
}

void fm_file_list_t::name_edited(int row, const QString& text) {
  (void)row;
  if (!delegate_) return;
  if (new_dir_mode_) {
    new_dir_mode_ = false;
    delegate_->file_list_create_directory(text);
    return;
  }
  // A rename to the same name sends no request.
  if (!rename_old_name_.isEmpty() && rename_old_name_ != text) {
    delegate_->file_list_rename(rename_old_name_, text);
  }
  rename_old_name_.clear();
}

QStringList fm_file_list_t::drag_names(const QModelIndexList& indexes) const {
  QStringList names;
  // A selected row arrives as one index per column, so four indexes of one row must yield a single
  // name.
  QSet<int> seen;
  for (const QModelIndex& index : indexes) {
    if (seen.contains(index.row())) continue;
    seen.insert(index.row());
    const QString& name = model_.shown()[index.row()].name;
    if (name != parent_name) names << name;
  }
  return names;
}

bool fm_file_list_t::accepts_drop(const QMimeData* data) const {
  if (data == nullptr) return false;
  if (data->hasFormat(QString::fromLatin1(fm_file_list_model_t::names_mime))) {
    const QByteArray bytes = data->data(QString::fromLatin1(fm_file_list_model_t::names_mime));
    // The sender's mark is everything before the first newline. A list's own drag carries its own
    // address, not that of other_, and is refused.
    const QByteArray from = bytes.left(bytes.indexOf('\n'));
    return other_ != nullptr && from == QByteArray::number(reinterpret_cast<quintptr>(other_));
  }
  // Files from the desktop go to the peer only.
  if (!remote_ || !data->hasUrls()) return false;
  // One address that is not a local file refuses the whole drop.
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return false;
  }
  return true;
}

bool fm_file_list_t::take_drop(const QMimeData* data) {
  // Repeating the check here also guarantees that other_ is not null in the branch for names.
  if (!accepts_drop(data)) return false;
  if (data->hasFormat(QString::fromLatin1(fm_file_list_model_t::names_mime))) {
    const QByteArray bytes = data->data(QString::fromLatin1(fm_file_list_model_t::names_mime));
    QStringList names;
    // After the newline the names are separated by zero bytes: "12\na\0b" gives "a" and "b", and
    // empty parts are skipped.
    for (const QByteArray& part : bytes.mid(bytes.indexOf('\n') + 1).split('\0')) {
      if (!part.isEmpty()) names << QString::fromUtf8(part);
    }
    if (names.isEmpty() || other_->delegate_ == nullptr) return false;
    // The panel the rows came from is told, through its own delegate, not the one they were
    // dropped on.
    other_->delegate_->file_list_did_drop_to_another_panel(names);
    return true;
  }
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    if (!path.isEmpty()) paths << path;
  }
  if (paths.isEmpty() || delegate_ == nullptr) return false;
  delegate_->file_list_upload_files(paths);
  return true;
}

}  // namespace ui
