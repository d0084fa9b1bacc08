/*
 * Shows one address book entry with its header, tags, recordings and chat history, and lets it be
 * edited in place. set_item copies the entry into item_, and reload_rows turns it into rows_, a
 * list parallel to the table that clicks use to find what they hit. An edit changes item_ directly
 * while original_item_ keeps a copy for Cancel; Done reads the text fields back and hands item_ to
 * the delegate. The scanner delivers recordings later through a callback, and those matching the
 * entry's client id are kept in matching_files_. Work outside the view goes through hooks_, each
 * of which may be unset and is tested before its call.
 */
#include "ui/main/addressbook/contact_details.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>

#include "net/address/net_address.h"
#include "ui/main/addressbook/new_item_sheet.h"
#include "ui/main/drawing_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// A small round glyph for the rows' images.
QIcon glyph_icon(const QString& glyph, const QColor& colour) {
  QPixmap pixmap(16, 16);
  // A new pixmap has undefined contents, so it is cleared first; transparency lets the row's
  // background show around the glyph.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(colour);
  p.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
  return QIcon(pixmap);
}

// Closes a sheet that may be in the middle of calling its own completion. The owner's pointer is
// empty on return, while the object lives until the event loop deletes it; a direct delete would
// destroy the running callback.
void dismiss(std::unique_ptr<new_item_sheet_t>& sheet) {
  if (!sheet) return;
  sheet->hide();
  sheet.release()->deleteLater();
}

// States outside the three known ones fall to the "na" text, so a new or unexpected value still
// shows something.
const char* online_key(std::int64_t state) {
  switch (state) {
    case address_data_t::offline:
      return "tq.abook.item.online.off";
    case address_data_t::online:
      return "tq.abook.item.online.on";
    case address_data_t::not_monitored:
      return "tq.abook.item.online.unmonitored";
    default:
      return "tq.abook.item.online.na";
  }
}

}  // namespace

// Checks only the part before the first slash, after trimming: " host/abc " is tested as "host".
// Text that starts with a slash leaves an empty string for the parser to judge. The parsed address
// is dropped, since only the verdict matters.
bool valid_address_entry(const QString& text) {
  QString trimmed = text.trimmed();
  const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
  if (slash >= 0) trimmed.truncate(slash);
  tqnet::net_address_t parsed;
  return tqnet::net_address_t::parse(base::string_t(trimmed.toUtf8().constData()), parsed);
}

// One label and text field pair for a table row. Both are children of the cell, so they go when
// the table drops the cell.
property_cell_t::property_cell_t(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), value_(new QLineEdit(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  // A common minimum width lines up the value fields of different rows, as long as no label needs
  // more.
  label_->setMinimumWidth(90);
  layout->addWidget(label_);
  layout->addWidget(value_, 1);
  value_->setFrame(false);
}

contact_details_t::contact_details_t(app::i_ui_texts_t& texts, platform::main_queue_t& queue,
                                     const QString& recordings_folder, details_hooks_t hooks,
                                     QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      hooks_(std::move(hooks)),
      timers_(queue),
      scanner_(queue, recordings_folder,
               [this](std::vector<recording_t> list) {
                 // The full scan result is kept, not just the matches, so another entry can be
                 // matched later without waiting for a new scan. The result may arrive while an
                 // entry is already shown, hence the new match and the new rows.
                 session_files_ = std::move(list);
                 recalc_matching_sessions();
                 reload_rows();
               }),
      name_field_(new QLineEdit(this)),
      gradient_(new client_gradient_view_t(this)),
      thumbnail_(new aspect_fill_view_t(this)),
      user_picture_(new QLabel(this)),
      fav_button_(new QToolButton(this)),
      online_dot_(new status_dot_t(this)),
      online_text_(new QLabel(this)),
      props_group_(new QWidget(this)),
      props_(new QTableWidget(props_group_)),
      edit_button_(new QPushButton(ui_text(texts, "tq.abook.osx.btn_edit"), this)),
      cancel_button_(new QPushButton(ui_text(texts, "tq.dlg.cancel"), this)),
      tag_button_(new QPushButton(ui_text(texts, "tq.abook.osx.btn_add"), this)),
      tag_menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("contact_details"));
  name_field_->setObjectName(QStringLiteral("details_name"));
  name_field_->setPlaceholderText(ui_text(texts, "tq.abook.dlg.new_name"));
  QFont big = name_field_->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  name_field_->setFont(big);
  edit_button_->setObjectName(QStringLiteral("details_edit"));
  cancel_button_->setObjectName(QStringLiteral("details_cancel"));
  fav_button_->setObjectName(QStringLiteral("details_favourite"));
  fav_button_->setCheckable(true);
  fav_button_->setText(QString(QChar(0x2605)));
  online_text_->setObjectName(QStringLiteral("details_online"));
  // This array and the three below are parallel: position 0 is connect, 1 is files and 2 is VPN. A
  // new button needs a value in each, and connect_as must know its type.
  const char* const tips[] = {"tq.connect.connect.btn", "tq.connect.browse_files.btn",
                              "tq.abook.item.menu.vpn"};
  const char* const names[] = {"details_connect", "details_files", "details_vpn"};
  const char* const glyphs[] = {"\u25b6", "\u21c5", "VPN"};
  const int types[] = {125, 10, 200};
  for (int which = 0; which < 3; ++which) {
    connect_buttons_[which] = new QPushButton(QString::fromUtf8(glyphs[which]), this);
    connect_buttons_[which]->setObjectName(QString::fromLatin1(names[which]));
    connect_buttons_[which]->setToolTip(ui_text(texts, tips[which]));
    // The lambda takes its own copy of the session type, because the click comes long after the
    // loop has ended.
    const int type = types[which];
    connect(connect_buttons_[which], &QPushButton::clicked, this,
            [this, type] { connect_as(type); });
  }
  tag_button_->setObjectName(QStringLiteral("details_add_tag"));
  tag_button_->setMenu(tag_menu_);
  tag_button_->hide();
  props_->setObjectName(QStringLiteral("details_rows"));
  props_->setColumnCount(1);
  props_->horizontalHeader()->hide();
  props_->horizontalHeader()->setStretchLastSection(true);
  props_->verticalHeader()->hide();
  props_->setShowGrid(false);
  // The table's own editor stays off. Text is edited in the line edits placed in the cells, and
  // the other rows react to clicks.
  props_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  props_->setSelectionMode(QAbstractItemView::NoSelection);
  // Without this policy the table would not emit customContextMenuRequested, which the handler
  // below relies on.
  props_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(props_, &QTableWidget::cellClicked, this, [this](int row, int) { activate_row(row); });
  connect(props_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A right click on a recording shows it in its folder.
    const int row = props_->rowAt(pos.y());
    // rowAt gives -1 for a click below the last row.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    const row_t& r = rows_[static_cast<std::size_t>(row)];
    const auto index = static_cast<std::size_t>(r.index);
    if (r.kind == row_kind_t::recording && hooks_.reveal_file && index < matching_files_.size())
      hooks_.reveal_file(matching_files_[index].path);
  });
  connect(edit_button_, &QPushButton::clicked, this, [this] { toggle_edit(); });
  connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel_editing(); });
  connect(fav_button_, &QToolButton::clicked, this, [this] { toggle_favorite(); });

  gradient_->setFixedSize(96, 72);
  // The same size as the gradient, since set_item shows one in place of the other and the header
  // should not jump.
  thumbnail_->setFixedSize(96, 72);
  user_picture_->setFixedSize(24, 24);
  user_picture_->setScaledContents(true);
  online_dot_->setFixedSize(10, 10);
  auto* head = new QHBoxLayout;
  auto* picture = new QVBoxLayout;
  picture->addWidget(gradient_);
  picture->addWidget(thumbnail_);
  head->addLayout(picture);
  auto* title = new QVBoxLayout;
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(user_picture_);
  name_row->addWidget(name_field_, 1);
  name_row->addWidget(fav_button_);
  title->addLayout(name_row);
  auto* online_row = new QHBoxLayout;
  online_row->addWidget(online_dot_);
  online_row->addWidget(online_text_, 1);
  title->addLayout(online_row);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : connect_buttons_) buttons->addWidget(button);
  buttons->addStretch(1);
  title->addLayout(buttons);
  head->addLayout(title, 1);
  auto* group = new QVBoxLayout(props_group_);
  group->setContentsMargins(0, 0, 0, 0);
  group->addWidget(props_);
  auto* foot = new QHBoxLayout;
  foot->addWidget(tag_button_);
  foot->addStretch(1);
  foot->addWidget(cancel_button_);
  foot->addWidget(edit_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(props_group_, 1);
  layout->addLayout(foot);
  // Comes after all widgets and layouts exist, because it hides most of them and rebuilds the
  // rows. The view starts without an entry.
  empty_view();
  scanner_.rescan_if_needed(false);
  if (hooks_.watch_favorites)
    favorites_watch_ = hooks_.watch_favorites([this] { update_favorite_state(); });
}

// The watch callback captures this object, so it has to be withdrawn before the object is gone.
contact_details_t::~contact_details_t() {
  if (favorites_watch_ && hooks_.unwatch_favorites) hooks_.unwatch_favorites(*favorites_watch_);
}

// Runs when favourites change elsewhere. setChecked does not emit clicked, so this cannot call
// toggle_favorite in turn.
void contact_details_t::update_favorite_state() {
  if (item_ && hooks_.is_favorite) fav_button_->setChecked(hooks_.is_favorite(*item_));
}

// The state without an entry. Both items are reset before reload_rows, which then finds no item_
// and leaves the table without rows. It does not end an edit; set_item does that first.
void contact_details_t::empty_view() {
  name_field_->clear();
  for (QWidget* hidden :
       {static_cast<QWidget*>(gradient_), static_cast<QWidget*>(name_field_),
        static_cast<QWidget*>(online_dot_), static_cast<QWidget*>(user_picture_), props_group_,
        static_cast<QWidget*>(cancel_button_), static_cast<QWidget*>(edit_button_),
        static_cast<QWidget*>(fav_button_), static_cast<QWidget*>(thumbnail_)})
    hidden->hide();
  for (QPushButton* button : connect_buttons_) button->hide();
  thumbnail_->set_image(QImage());
  online_text_->clear();
  item_.reset();
  original_item_.reset();
  reload_rows();
}

// Replaces the shown entry, or empties the view on null. An edit in progress ends without its text
// fields being read into item_.
void contact_details_t::set_item(const address_book_item_t* item) {
  if (item == nullptr) {
    // Must come before empty_view: stop_editing shows the connect buttons again, and empty_view
    // hides them.
    if (edit_mode_) stop_editing();
    empty_view();
    return;
  }
  if (edit_mode_) stop_editing();
  props_group_->show();
  edit_button_->show();
  // Without a delegate nobody can accept a change, so editing counts as not allowed.
  const bool allowed = delegate_ != nullptr && delegate_->editing_allowed_for_item(item);
  edit_button_->setEnabled(allowed);
  // Clears the flag before the rows are rebuilt below, or the new entry's address label would
  // start out red.
  set_edit_error(false);
  edit_button_->setToolTip(
      allowed ? QString()
              : QStringLiteral(
                    "Please select a specific Address book in the list on the left to unlock "
                    "editing"));
  const roster_entry_t& e = item->roster_item;
  name_field_->show();
  name_field_->setText(e.name);
  name_field_->setReadOnly(true);
  // The thumbnail and the gradient made from the client id exclude each other. The old image is
  // also dropped when the entry has none.
  if (!e.thumbnail.isNull()) {
    thumbnail_->set_image(e.thumbnail);
    thumbnail_->show();
    gradient_->hide();
  } else {
    thumbnail_->set_image(QImage());
    thumbnail_->hide();
    gradient_->set_client_id(e.cid);
    gradient_->show();
  }
  if (item->discovery && !item->discovery->picture.isNull()) {
    user_picture_->setPixmap(QPixmap::fromImage(item->discovery->picture));
    user_picture_->show();
  } else {
    user_picture_->hide();
  }
  fav_button_->setChecked(hooks_.is_favorite && hooks_.is_favorite(*item));
  fav_button_->show();
  for (QPushButton* button : connect_buttons_) button->show();
  online_dot_->set_status(item->online_state());
  online_dot_->show();
  online_text_->setText(ui_text(texts_, online_key(item->online_state())));
  item_ = *item;
  // Copying an entry does not carry this flag over, so it is set by hand. The lists of added and
  // deleted tags start empty in the copy as well.
  item_->is_new_item = item->is_new_item;
  // Needs the new item_ for its client id, and must run before reload_rows, which numbers the
  // recording rows by position in the result.
  recalc_matching_sessions();
  scanner_.rescan_if_needed(false);
  // An entry with client id 0 gets no path, and an empty path leaves out the chat row below its
  // header.
  chat_history_path_ =
      hooks_.chat_history_path && e.cid != 0 ? hooks_.chat_history_path(e.cid) : QString();
  reload_rows();
  // A new entry has nothing to view yet, so it opens directly in edit mode.
  if (item_->is_new_item) start_editing();
}

// Asks the delegate again whether the entry may be edited. During an edit it does nothing, because
// the same button then serves as Done and must stay usable.
void contact_details_t::update_editable_state() {
  if (edit_mode_) return;
  edit_button_->setEnabled(delegate_ != nullptr && item_ &&
                           delegate_->editing_allowed_for_item(&*item_));
}

// Replaces matching_files_, so indices held in rows_ may no longer fit. Both callers rebuild the
// rows afterwards.
void contact_details_t::recalc_matching_sessions() {
  matching_files_ = item_ ? matching_recordings(session_files_, item_->roster_item.cid)
                          : std::vector<recording_t>();
}

// Gives null when the row does not exist or holds a plain item instead of a cell. Row 0 is the
// address whenever an entry is shown.
property_cell_t* contact_details_t::property_row(int row) const {
  return dynamic_cast<property_cell_t*>(props_->cellWidget(row, 0));
}

// Builds the row plan first and then fills the table from it, so rows_[n] describes table row n.
// An entry with two tags, one recording and a chat file gives nine rows: address, client id, tags
// header, two tags, recordings header, the recording, chat header and the chat. The first tag is
// then table row 3 with index 0 into the entry's tags. A new entry has just the address row.
void contact_details_t::reload_rows() {
  rows_.clear();
  if (item_) {
    rows_.push_back({row_kind_t::address});
    if (!item_->is_new_item) {
      rows_.push_back({row_kind_t::client_id});
      rows_.push_back({row_kind_t::tags_header});
      for (std::size_t i = 0; i < item_->roster_item.tags.size(); ++i)
        rows_.push_back({row_kind_t::tag, static_cast<int>(i)});
      rows_.push_back({row_kind_t::recordings_header});
      for (std::size_t i = 0; i < matching_files_.size(); ++i)
        rows_.push_back({row_kind_t::recording, static_cast<int>(i)});
      rows_.push_back({row_kind_t::chat_header});
      if (!chat_history_path_.isEmpty()) rows_.push_back({row_kind_t::chat});
    }
  }
  // The tag button leaves its header row before the rows are made anew.
  tag_button_->setParent(this);
  tag_button_->setVisible(edit_mode_ && item_ && !item_->is_new_item);
  props_->clearContents();
  props_->setRowCount(static_cast<int>(rows_.size()));
  // The address can be typed only for a new entry. Editing an existing one changes its name, tags
  // and recordings, and the address stays read-only.
  const bool editable = edit_mode_ && item_ && item_->is_new_item;
  const QColor secondary = palette().color(QPalette::PlaceholderText);
  // The address field, remembered so that Tab goes from the name to the address and on to the
  // client id.
  QLineEdit* previous = nullptr;
  for (std::size_t n = 0; n < rows_.size(); ++n) {
    const int row = static_cast<int>(n);
    const row_t& r = rows_[n];
    // Makes a labelled cell, puts it in the current row and returns it for further changes.
    // setCellWidget hands the cell to the table, which deletes it when the row is replaced.
    const auto property = [&](const char* key, const QString& value) {
      auto* cell = new property_cell_t;
      cell->label()->setText(ui_text(texts_, key));
      QPalette label = cell->label()->palette();
      label.setColor(QPalette::WindowText, secondary);
      cell->label()->setPalette(label);
      cell->value()->setText(value);
      cell->value()->setReadOnly(!editable || r.kind == row_kind_t::tags_header ||
                                 r.kind == row_kind_t::recordings_header ||
                                 r.kind == row_kind_t::chat_header);
      props_->setCellWidget(row, 0, cell);
      return cell;
    };
    switch (r.kind) {
      case row_kind_t::address: {
        property_cell_t* cell = property("tq.abook.sort.address", item_->roster_item.address());
        if (editable) cell->value()->setPlaceholderText(cell->label()->text());
        // Cells are made anew on each reload, so a pending error has to be painted again here.
        if (edit_error_) {
          QPalette red = cell->label()->palette();
          red.setColor(QPalette::WindowText, Qt::red);
          cell->label()->setPalette(red);
        }
        // Both widgets must be in the same window for this call; property has already put the cell
        // into the table.
        setTabOrder(name_field_, cell->value());
        previous = cell->value();
        break;
      }
      case row_kind_t::client_id: {
        const std::uint32_t cid = item_->roster_item.cid;
        // Client id 0 means there is none, so the field stays empty instead of showing 0.
        property_cell_t* cell =
            property("tq.abook.sort.cid", cid == 0 ? QString() : QString::number(cid));
        if (previous != nullptr) setTabOrder(previous, cell->value());
        break;
      }
      case row_kind_t::tags_header: {
        property_cell_t* cell = property("tq.abook.filter.hint.tags", QString());
        if (edit_mode_) {
          // Adding the button to the layout makes it a child of this cell. That is why it must be
          // taken back before the cell is deleted.
          cell->layout()->addWidget(tag_button_);
          tag_button_->show();
        }
        break;
      }
      case row_kind_t::tag: {
        const roster_tag_name_t& tag = item_->roster_item.tags[static_cast<std::size_t>(r.index)];
        // The icon tells what a click does: a red cross in edit mode, where activate_row deletes
        // the tag, and a grey dot otherwise, where a click has no effect.
        props_->setItem(
            row, 0,
            new QTableWidgetItem(edit_mode_ ? glyph_icon(QStringLiteral("\u2716"), Qt::red)
                                            : glyph_icon(QStringLiteral("\u25cf"), Qt::gray),
                                 tag.tag_name));
        break;
      }
      case row_kind_t::recordings_header:
        property("tq.playback_panel.short_title", QString());
        break;
      case row_kind_t::recording: {
        // The index points into matching_files_, as it does for the click and context menu
        // handlers. Out of edit mode the arrow tells incoming from outgoing.
        const recording_t& rec = matching_files_[static_cast<std::size_t>(r.index)];
        auto* cell = new QTableWidgetItem(
            edit_mode_
                ? glyph_icon(QStringLiteral("\u2716"), Qt::red)
                : glyph_icon(rec.incoming ? QStringLiteral("\u2199") : QStringLiteral("\u2197"),
                             Qt::darkGray),
            rec.name);
        cell->setToolTip(QLocale().toString(rec.date, QLocale::ShortFormat));
        props_->setItem(row, 0, cell);
        break;
      }
      case row_kind_t::chat_header:
        property("tq.chat.history", QString());
        break;
      case row_kind_t::chat:
        props_->setItem(row, 0,
                        new QTableWidgetItem(glyph_icon(QStringLiteral("\u2709"), Qt::darkGray),
                                             QFileInfo(chat_history_path_).fileName()));
        break;
    }
  }
}

// Sends a click to the action for its row. The same row can act differently by mode: a recording
// is played when viewing and offered for deletion when editing, while the chat opens in both.
void contact_details_t::activate_row(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  const row_t& r = rows_[static_cast<std::size_t>(row)];
  switch (r.kind) {
    case row_kind_t::tag:
      // delete_tag rebuilds rows_, which leaves r dangling. The index is passed by value and r is
      // not read afterwards.
      if (edit_mode_) delete_tag(r.index);
      break;
    case row_kind_t::recording:
      if (edit_mode_) {
        delete_recording(r.index);
      } else {
        play_recording(r.index);
      }
      break;
    case row_kind_t::chat:
      open_chat_history();
      break;
    default:
      break;
  }
}

// Starts an edit, or finishes the one in progress. Finishing keeps a strict order: check the
// address, read the fields, leave edit mode, rebuild the rows, and then tell the delegate.
void contact_details_t::toggle_edit() {
  if (!item_) return;
  if (!edit_mode_) {
    start_editing();
    return;
  }
  // Just a new entry needs the check, since an existing address cannot be typed over.
  property_cell_t* address = item_->is_new_item ? property_row(0) : nullptr;
  if (address != nullptr && !valid_address_entry(address->value()->text())) {
    // The edit goes on with the typed text still in place and the address label in red.
    set_edit_error(true);
    return;
  }
  // start_editing hid the star and stop_editing does not bring it back. A new entry goes without
  // it.
  fav_button_->setVisible(!item_->is_new_item);
  // Must come before reload_rows, which replaces the address cell with one filled from item_ and
  // would lose the typed text.
  poll_item_from_ui();
  set_edit_error(false);
  stop_editing();
  original_item_.reset();
  reload_rows();
  // Not a copy: a copy starts with empty edit lists and is no new entry.
  if (delegate_ != nullptr) delegate_->did_finish_item_editing(*item_);
  // The button stays off until the timer fires. The delegate is then asked anew, unless another
  // edit has begun meanwhile.
  edit_button_->setEnabled(false);
  timers_.after(edit_reenable_us, [this] { update_editable_state(); });
}

// Needs item_ to be set: toggle_edit checks it, and set_item has just assigned it.
void contact_details_t::start_editing() {
  edit_mode_ = true;
  edit_button_->setText(
      ui_text(texts_, item_->is_new_item ? "tq.abook.osx.btn_add" : "tq.abook.osx.btn_done"));
  edit_button_->setEnabled(true);
  cancel_button_->show();
  for (QPushButton* button : connect_buttons_) button->hide();
  fav_button_->hide();
  // The copy Cancel goes back to. It is taken before any change, and the flag is again set by hand
  // because a copy loses it.
  original_item_ = *item_;
  original_item_->is_new_item = item_->is_new_item;
  // A snapshot for this edit. The menu entries made next hold positions in this list, so it must
  // not change without the menu being filled again.
  known_tags_ = delegate_ != nullptr ? delegate_->known_tags() : std::vector<roster_tag_name_t>();
  fill_tag_menu();
  name_field_->setReadOnly(false);
  name_field_->show();
  // Runs with edit_mode_ already true, so the rows get their red crosses and the tags header gets
  // its button.
  reload_rows();
  name_field_->setFocus();
  if (delegate_ != nullptr) delegate_->did_start_item_editing();
}

// Switches the widgets back but leaves item_, original_item_ and the table as they are. Callers
// decide which entry counts and then rebuild the rows.
void contact_details_t::stop_editing() {
  edit_mode_ = false;
  edit_button_->setText(ui_text(texts_, "tq.abook.osx.btn_edit"));
  cancel_button_->hide();
  for (QPushButton* button : connect_buttons_) button->show();
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // Takes the button out of the header cell, which will be deleted with the next rebuild. The
  // button itself is reused by later edits.
  tag_button_->setParent(this);
  tag_button_->hide();
  name_field_->setReadOnly(true);
}

// Drops the edit and shows the entry as it was at the start. A new entry has no earlier state, so
// the view is emptied instead.
void contact_details_t::cancel_editing() {
  if (!edit_mode_) return;
  stop_editing();
  const bool fresh = item_ && item_->is_new_item;
  // A local copy, so the pointer given to set_item does not refer to a member that set_item could
  // change while reading from it.
  std::optional<address_book_item_t> original = std::move(original_item_);
  // A moved-from optional still holds a value, so it has to be emptied explicitly.
  original_item_.reset();
  set_item(fresh || !original ? nullptr : &*original);
  if (delegate_ != nullptr) delegate_->did_cancel_item_editing();
}

// Copies the typed name and address into item_, which must be set. Tags are not read here, because
// add_tag and delete_tag change item_ at once.
void contact_details_t::poll_item_from_ui() {
  item_->roster_item.name = name_field_->text();
  if (property_cell_t* address = property_row(0)) {
    const QString text = address->value()->text();
    if (item_->is_new_item || text != item_->roster_item.address())
      item_->roster_item.set_address(text);
  }
}

// Keeps the flag for later rebuilds and recolours the label already on screen, so the error shows
// without making new rows and losing what was typed.
void contact_details_t::set_edit_error(bool error) {
  edit_error_ = error;
  if (property_cell_t* address = property_row(0)) {
    QPalette label = address->label()->palette();
    label.setColor(QPalette::WindowText,
                   error ? QColor(Qt::red) : palette().color(QPalette::PlaceholderText));
    address->label()->setPalette(label);
  }
}

// Numbers the choices from 1, since the disabled title takes place 0. With three known tags they
// get 1 to 3, and the entry for a new tag gets 4.
void contact_details_t::fill_tag_menu() {
  tag_menu_->clear();
  QAction* title = tag_menu_->addAction(ui_text(texts_, "tq.abook.osx.btn_add"));
  title->setEnabled(false);
  for (std::size_t i = 0; i < known_tags_.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    connect(tag_menu_->addAction(known_tags_[i].tag_name), &QAction::triggered, this,
            [this, index] { add_tag_at(index); });
  }
  const int last = static_cast<int>(known_tags_.size()) + 1;
  connect(tag_menu_->addAction(ui_text(texts_, "tq.abook.tag.new") + QStringLiteral("...")),
          &QAction::triggered, this, [this, last] { add_tag_at(last); });
}

// The tag goes into the entry's tags for display and into added_tags, which tells the delegate
// what this edit added.
void contact_details_t::add_tag(const roster_tag_name_t& tag) {
  item_->roster_item.tags.push_back(tag);
  item_->added_tags.push_back(tag);
  reload_rows();
}

void contact_details_t::add_tag_at(int index) {
  // Position 0 is the menu's title and stands for no tag.
  if (!edit_mode_ || !item_ || index <= 0) return;
  const auto known = static_cast<int>(known_tags_.size());
  if (index == known + 1) {
    // Closes a sheet left from an earlier choice before sheet_ is given the new one.
    dismiss(sheet_);
    sheet_ = new_item_sheet_t::for_new_tag(texts_, this);
    // Called later, when the sheet is answered; no value means it was cancelled. The edit may have
    // ended by then, so the mode and the item are tested again.
    sheet_->completion = [this](const std::optional<QString>& name) {
      // A blank name would be a tag nobody can see or choose.
      if (name && !name->trimmed().isEmpty() && edit_mode_ && item_)
        add_tag(roster_tag_name_t(name->trimmed()));
      dismiss(sheet_);
    };
    sheet_->open();
    return;
  }
  // Menu positions start at 1 and the list at 0. Positions beyond the new-tag entry are ignored.
  if (index <= known) add_tag(known_tags_[static_cast<std::size_t>(index - 1)]);
}

void contact_details_t::delete_tag(int index) {
  if (!edit_mode_ || !item_ || index < 0) return;
  std::vector<roster_tag_name_t>& tags = item_->roster_item.tags;
  if (static_cast<std::size_t>(index) >= tags.size()) return;
  // Recorded before the erase, which would shift or destroy the tag at this position.
  item_->deleted_tags.push_back(tags[static_cast<std::size_t>(index)]);
  tags.erase(tags.begin() + index);
  reload_rows();
}

void contact_details_t::play_recording(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= matching_files_.size()) return;
  if (hooks_.play_recording)
    hooks_.play_recording(matching_files_[static_cast<std::size_t>(index)].path);
}

// Asks first and deletes in the answer's handler. Here the method only checks the index and opens
// the question.
void contact_details_t::delete_recording(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= matching_files_.size()) return;
  // A copy, because a finished scan can replace matching_files_ while the question is open.
  const recording_t chosen = matching_files_[static_cast<std::size_t>(index)];
  auto* question = new QMessageBox(this);
  // The box is opened without waiting for an answer, so it has to delete itself once closed.
  question->setAttribute(Qt::WA_DeleteOnClose);
  question->setObjectName(QStringLiteral("recording_delete_question"));
  question->setText(ui_text(texts_, "tq.dlg.file.delete_confirm.msg"));
  question->setInformativeText(chosen.name);
  QPushButton* remove = question->addButton(ui_text(texts_, "tq.dlg.file.delete_confirm.delete"),
                                            QMessageBox::DestructiveRole);
  question->addButton(ui_text(texts_, "tq.dlg.cancel"), QMessageBox::RejectRole);
  connect(question, &QMessageBox::buttonClicked, this, [this, remove, chosen](QAbstractButton* b) {
    if (b != remove) return;
    // Only the regular file the scan found: never a link put in its place.
    const QFileInfo info(chosen.path);
    if (info.isSymLink() || !info.isFile() || !QFile::remove(chosen.path)) return;
    // Looked up by path, since the position may have changed since the click. Erasing it here
    // takes the row away at once, before the new scan reports.
    const auto gone = std::find_if(matching_files_.begin(), matching_files_.end(),
                                   [&](const recording_t& r) { return r.path == chosen.path; });
    if (gone != matching_files_.end()) matching_files_.erase(gone);
    scanner_.rescan_if_needed(true);
    reload_rows();
  });
  question_ = question;
  question->open();
}

void contact_details_t::open_chat_history() {
  if (!chat_history_path_.isEmpty() && hooks_.open_file) hooks_.open_file(chat_history_path_);
}

// Works out the new state from the hook, not from the button, because a click on a checkable
// button has already flipped it. The last line makes the button agree with what was stored.
void contact_details_t::toggle_favorite() {
  if (!item_ || !hooks_.is_favorite || !hooks_.set_favorite) return;
  const bool now = !hooks_.is_favorite(*item_);
  hooks_.set_favorite(*item_, now);
  fav_button_->setChecked(now);
}

// Reports the kind of use and then opens the session. Type 10 is reported as file and 200 as vpn;
// any other, such as the first button's 125, counts as connect.
void contact_details_t::connect_as(int session_type) {
  if (!item_) return;
  if (hooks_.report_usage) {
    hooks_.report_usage(session_type == 10    ? "usage_type=file"
                        : session_type == 200 ? "usage_type=vpn"
                                              : "usage_type=connect");
  }
  if (hooks_.open_session) hooks_.open_session(item_->roster_item.address(), session_type);
}

}  // namespace ui
