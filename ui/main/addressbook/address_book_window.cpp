/*
 * Joins three panes, the books and tags outline, the contact list and the entry details, to the
 * frontend's roster manager. User actions arrive as delegate calls from the panes and become
 * frontend or bridge requests; lists coming back from the core are handed to the panes. Changes
 * sent straight through the frontend are made under the roster manager's lock, while page requests
 * and bridge calls are made outside it. Before a book or page is asked for, the bridge must hold
 * the current search and page. An edit lock, shared by the contact and details handlers, keeps an
 * open edit from being disturbed.
 */
#include "ui/main/addressbook/address_book_window.h"

#include <algorithm>

#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <map>

#include "app/frontend/frontend.h"
#include "app/frontend/roster_manager.h"
#include "base/logging/logger.h"
#include "config/store/config_provider.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// Converts through UTF-8, so names outside ASCII survive the way to the core.
base::string_t core_text(const QString& text) { return base::string_t(text.toUtf8().constData()); }

std::vector<base::string_t> tag_names(const std::vector<roster_tag_name_t>& tags) {
  std::vector<base::string_t> names;
  names.reserve(tags.size());
  for (const roster_tag_name_t& tag : tags) names.push_back(core_text(tag.tag_name));
  return names;
}

}  // namespace

// Merges tags whose names differ only in case. The last spelling wins: "Work" followed by "work"
// leaves just "work". The map orders by lowercased name, so `sort_tags` runs at the end to give
// the list its final order.
std::vector<roster_tag_name_t> unique_named_tags(const std::vector<roster_tag_name_t>& tags) {
  std::map<QString, roster_tag_name_t> by_name;
  for (const roster_tag_name_t& tag : tags) by_name[tag.tag_name.toLower()] = tag;
  std::vector<roster_tag_name_t> unique;
  unique.reserve(by_name.size());
  for (auto& [key, tag] : by_name) unique.push_back(std::move(tag));
  sort_tags(unique);
  return unique;
}

// The bridge is created last, when the panes, their delegates and the layout are in place, so that
// whatever it reports finds a complete window.
address_book_window_t::address_book_window_t(address_book_context_t context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      frontend_(*context_.frontend),
      timers_(*context_.queue),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      books_(new books_tags_list_t(*context_.texts, splitter_)),
      contacts_(new contact_list_t(*context_.texts, context_.settings, *context_.queue, splitter_)),
      details_(new contact_details_t(*context_.texts, *context_.queue, context_.recordings_folder,
                                     context_.hooks, splitter_)) {
  setObjectName(QStringLiteral("address_book_window"));
  setWindowTitle(ui_text(*context_.texts, "tq.abook.title"));
  splitter_->setObjectName(QStringLiteral("abook_split"));
  splitter_->setHandleWidth(1);
  splitter_->setChildrenCollapsible(true);
  books_->set_delegate(this);
  contacts_->set_delegate(this);
  details_->set_delegate(this);
  contacts_->open_session = context_.hooks.open_session;
  contacts_->setMinimumWidth(240);
  details_->setMinimumWidth(280);
  details_->setMaximumWidth(440);
  // Adding the panes explicitly fixes their order. The indexes used below, and the toggle's
  // `sizes[0]` and `sizes[1]`, depend on it.
  splitter_->addWidget(books_);
  splitter_->addWidget(contacts_);
  splitter_->addWidget(details_);
  // Only the outline at index 0 may collapse to nothing; the sidebar button relies on that.
  splitter_->setCollapsible(1, false);
  splitter_->setCollapsible(2, false);
  splitter_->setStretchFactor(0, 20);
  splitter_->setStretchFactor(1, 48);
  splitter_->setStretchFactor(2, 32);
  // The widths add up to 900, the width given on first show. They are defaults only: a stored
  // split, restored next, replaces them.
  splitter_->setSizes({180, 432, 288});
  base::string_t stored;
  if (context_.settings != nullptr && context_.settings->get(key_split, stored))
    splitter_->restoreState(QByteArray::fromBase64(QByteArray(stored.c_str())));
  connect(splitter_, &QSplitter::splitterMoved, this, [this] {
    save_split();
    contacts_->update_sidebar_state(sidebar_is_shown());
  });
  connect(contacts_->sidebar_button(), &QToolButton::clicked, this, [this] {
    // Trades width between the outline and the contacts, leaving the details alone. From 180, 432,
    // 288 hiding gives 0, 612, 288; showing again with a minimum of at most 180 gives 180, 432,
    // 288.
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() < 3) return;
    const bool shown = sidebar_is_shown();
    // Shown again, the list is as wide as its names need.
    const int width = std::max(180, books_->minimumWidth());
    sizes[1] += shown ? sizes[0] : -width;
    sizes[0] = shown ? 0 : width;
    splitter_->setSizes(sizes);
    // `setSizes` does not emit `splitterMoved`, so the toggle has to save the split and update the
    // button state itself.
    save_split();
    contacts_->update_sidebar_state(sidebar_is_shown());
  });
  setTabOrder(books_, contacts_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  places_ = std::make_unique<places_log_t>(*this, *contacts_, *details_);
  bridge_ = std::make_unique<addressbook_bridge_t>(frontend_, *context_.queue,
                                                   static_cast<i_address_book_delegate_t*>(this));
}

address_book_window_t::~address_book_window_t() {
  // The bridge first: nothing reaches the panes once they start to go.
  bridge_.reset();
}

void address_book_window_t::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The default size is applied on the first show only; a later show keeps the size the user left.
  // The books are asked for again on each show.
  if (!sized_) {
    sized_ = true;
    resize(900, 650);
  }
  addressbook_bridge_t::reload_rosters(frontend_);
  places_->later();
}

void address_book_window_t::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // `places_` is made near the end of the constructor, so a resize delivered before that would
  // find it null.
  if (places_) places_->later();
}

// A collapsed outline has width 0, which is how hiding by dragging and hiding by the button are
// both recognised.
bool address_book_window_t::sidebar_is_shown() const {
  const QList<int> sizes = splitter_->sizes();
  return !sizes.isEmpty() && sizes.front() > 0;
}

// The splitter's state is binary, so it is stored as base64 text, which the constructor decodes.
// Without settings the split is simply not remembered.
void address_book_window_t::save_split() const {
  if (context_.settings == nullptr) return;
  context_.settings->set(config::config_location_user, key_split,
                         base::string_t(splitter_->saveState().toBase64().constData()));
}

page_query_t address_book_window_t::page_query() {
  return {contacts_->search_term(), contacts_->current_page(), contacts_->items_per_page()};
}

// Has to run before a page or book is requested, because the request takes its page from what the
// bridge holds; otherwise it would use an outdated search or page.
void address_book_window_t::update_query() { bridge_->set_query(page_query()); }

void address_book_window_t::request_items() {
  update_query();
  // Not under the data lock: the request asks the listener for its page
  // first (listener lock, then data lock).
  frontend_.roster_manager().request_page();
}

// Gives 0 when no book is displayed.
std::uint64_t address_book_window_t::displaying_id() const {
  const std::optional<roster_book_t>& shown = contacts_->displaying_roster();
  return shown ? shown->roster_id() : 0;
}

// The book id is fixed now, but the query is read when the deferred step runs, so a search or page
// change made in between is honoured.
void address_book_window_t::select_roster_later(std::uint64_t id) {
  later([this, id] {
    update_query();
    addressbook_bridge_t::select_roster(frontend_, id);
  });
}

// The details pane is left out on purpose: it is where the edit that disables the others takes
// place.
void address_book_window_t::set_panes_enabled(bool enabled) {
  books_->set_enabled(enabled);
  contacts_->set_enabled(enabled);
}

// ---- from the core ----

void address_book_window_t::on_roster_list_changed(const std::vector<roster_book_t>& books) {
  books_->set_rosters(books);
  books_->reload_data();
  // A selection that survived the reload stays; the default is chosen only when none is left.
  if (!books_->selected_roster()) books_->select_default_roster();
}

void address_book_window_t::on_item_list_changed(const std::vector<address_book_item_t>* items,
                                                 std::uint64_t roster_id) {
  static_cast<void>(roster_id);
  // A null list means no new items: the contacts keep what they show, while the logged places are
  // still refreshed. An empty list, by contrast, clears them.
  if (items != nullptr) contacts_->set_items(*items);
  places_->later();
}

void address_book_window_t::on_online_state_changed(const std::vector<address_book_item_t>& items) {
  contacts_->set_items(items);
  places_->later();
}

void address_book_window_t::on_tag_list_changed(const std::vector<roster_tag_name_t>& tags) {
  known_tags_ = unique_named_tags(tags);
  books_->set_tags(known_tags_);
  books_->reload_data();
}

void address_book_window_t::on_message_received(const QString& text) {
  // A refused add gives no id: its tags go with it.
  new_entry_tags_.reset();
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("address_book_message"));
  box->setIcon(QMessageBox::Warning);
  box->setText(ui_text(*context_.texts, "tq.global.error"));
  box->setInformativeText(text);
  box->addButton(ui_text(*context_.texts, "tq.dlg.ok"), QMessageBox::AcceptRole);
  message_ = box;
  // `open` returns at once, unlike `exec`, so the notification is not held up in a nested event
  // loop until the user answers.
  box->open();
}

void address_book_window_t::set_page(std::uint32_t page, std::uint64_t items_count) {
  contacts_->set_page(page, items_count);
}

// ---- from the outline ----

void address_book_window_t::did_select_roster(const roster_book_t& book) {
  // The paging is reset before the query is taken; the other way round, the new book would be
  // requested with the previous book's page.
  contacts_->reset_page_count();
  update_query();
  addressbook_bridge_t::select_roster(frontend_, book.roster_id());
  contacts_->set_filtered_by_tag(false);
  contacts_->set_displaying_roster(book);
  details_->update_editable_state();
  contacts_->reload_data();
}

void address_book_window_t::did_select_tags(const std::vector<roster_tag_name_t>* tags) {
  app::roster_manager_t& roster = frontend_.roster_manager();
  // Null and an empty list both mean that no tag filter applies.
  const bool some = tags != nullptr && !tags->empty();
  {
    // The old selection is cleared and the new one set under one lock, so no other holder of the
    // lock sees a half-made filter. The block must end before `request_items`, which takes the
    // listener lock ahead of the data lock; still holding the data lock there would reverse that
    // order and could deadlock.
    std::lock_guard<app::roster_manager_t> guard(roster);
    roster.clear_selected_tags();
    if (some) {
      for (const roster_tag_name_t& tag : *tags) {
        app::roster_tag_t record;
        record.name = core_text(tag.tag_name);
        roster.select_tag(record, true);
      }
    }
  }
  request_items();
  contacts_->set_filtered_by_tag(some);
  contacts_->reload_data();
}

void address_book_window_t::add_roster(const QString& name) {
  app::roster_t roster;
  roster.id = 0;
  roster.name = core_text(name);
  roster.flags = 0;
  {
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.add_roster(roster);
  }
  // The new book is not put into the outline here; it appears when the reloaded list comes in.
  later([this] { addressbook_bridge_t::reload_rosters(frontend_); });
}

void address_book_window_t::delete_roster(const roster_book_t& book) {
  {
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.delete_roster(book.roster_id());
  }
  later([this] { addressbook_bridge_t::reload_rosters(frontend_); });
}

void address_book_window_t::update_roster(const roster_book_t& book) {
  {
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.update_roster(book.roster());
  }
  later([this] { addressbook_bridge_t::reload_rosters(frontend_); });
}

void address_book_window_t::delete_roster_tags(const std::vector<roster_tag_name_t>& tags) {
  // The tags are removed from the book selected in the outline, while the refresh below reselects
  // the displayed one, looked up only when the deferred step runs.
  const std::optional<roster_book_t>& book = books_->selected_roster();
  const std::uint64_t id = book ? book->roster_id() : 0;
  {
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.delete_roster_tags(id, tag_names(tags));
  }
  later([this] {
    update_query();
    addressbook_bridge_t::select_roster(frontend_, displaying_id());
  });
}

void address_book_window_t::assign_tag(const roster_tag_name_t& tag, std::uint64_t item_id) {
  const std::uint64_t book = addressbook_bridge_t::current_roster_id(frontend_);
  bridge_->tag_item(book, item_id, {tag.tag_name});
  select_roster_later(book);
}

void address_book_window_t::move_roster_item(std::uint64_t item_id, std::uint64_t from,
                                             std::uint64_t to) {
  {
    // The lock covers both the lookup and the requests, since `found` points into the manager's
    // own data. Leaving early sends nothing and schedules no refresh.
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    const app::roster_item_t* found = frontend_.roster_manager().find_item(item_id);
    // An entry no longer loaded (the list changed during the drag): nothing.
    if (found == nullptr) {
      base::logger_t("addressbook")
          .info("A moved entry is not among the loaded ones: nothing sent");
      return;
    }
    // A copy is taken so that the requests below do not depend on the pointer staying valid. The
    // add goes out before the delete, and the record keeps its id.
    const app::roster_item_t moved = *found;
    frontend_.add_roster_item(to, moved);
    frontend_.delete_roster_items(from, {item_id});
  }
  // The source book is the one reselected, so the moved entry drops out of the list it was dragged
  // from.
  select_roster_later(from);
}

void address_book_window_t::copy_roster_item(std::uint64_t item_id, std::uint64_t from,
                                             std::uint64_t to) {
  static_cast<void>(from);
  std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
  const app::roster_item_t* found = frontend_.roster_manager().find_item(item_id);
  if (found == nullptr) {
    base::logger_t("addressbook").info("A copied entry is not among the loaded ones: nothing sent");
    return;
  }
  app::roster_item_t copy = *found;
  // Clearing the id makes the request one for a new entry instead of one carrying the id of the
  // original, which stays in its book.
  copy.id = 0;
  frontend_.add_roster_item(to, copy);
}

void address_book_window_t::create_roster_item(std::uint32_t client_id, const QString& name,
                                               std::uint64_t roster_id) {
  app::roster_item_t item;
  item.client_id = client_id;
  // A null name means none was given, and the item keeps its default name.
  if (!name.isNull()) item.name = core_text(name);
  bridge_->add_item(roster_id, item);
  later([this] {
    update_query();
    addressbook_bridge_t::select_roster(frontend_, displaying_id());
  });
}

// ---- from the contact list ----

void address_book_window_t::did_select_contact(const address_book_item_t* item) {
  // Changing the selection during an edit would replace the entry being typed, so it is ignored. A
  // null item is passed on and empties the details.
  if (edit_lock_) return;
  details_->set_item(item);
  places_->later();
}

bool address_book_window_t::contact_list_edit_allowed() {
  // Editing needs a selected book with a nonzero id. The details pane's own permission check uses
  // this same rule.
  const std::optional<roster_book_t>& book = books_->selected_roster();
  return book && book->roster_id() != 0;
}

void address_book_window_t::delete_contact(const address_book_item_t& item) {
  if (edit_lock_) return;
  // An entry without an id cannot be named in a delete request, so nothing is sent for it.
  if (!item.roster_item.unique_id) return;
  const std::uint64_t id = *item.roster_item.unique_id;
  const std::uint64_t book = addressbook_bridge_t::current_roster_id(frontend_);
  {
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.delete_roster_items(book, {id});
  }
  // Matching by id clears the details only if they show the deleted entry; a different entry stays
  // on display.
  const std::optional<address_book_item_t>& shown = details_->item();
  if (shown && shown->roster_item.unique_id == item.roster_item.unique_id)
    details_->set_item(nullptr);
  // The refresh leaves the edit lock alone: a deletion needs it clear, so
  // a lock set by now belongs to an edit the user started since.
  later([this] {
    update_query();
    addressbook_bridge_t::select_roster(frontend_,
                                        addressbook_bridge_t::current_roster_id(frontend_));
  });
}

void address_book_window_t::reload_current_roster() {
  // A refresh during an edit is dropped, not queued: finishing the edit reselects the book anyway.
  if (edit_lock_) return;
  request_items();
}

// ---- from the details ----

bool address_book_window_t::editing_allowed_for_item(const address_book_item_t* item) {
  static_cast<void>(item);
  return contact_list_edit_allowed();
}

void address_book_window_t::did_start_item_editing() {
  // Disabling the panes stops the user's input, while the flag also stops selection, deletion and
  // reload calls that reach the window by other ways. Both hold until the edit is finished or
  // cancelled.
  edit_lock_ = true;
  set_panes_enabled(false);
}

void address_book_window_t::on_items_added(const std::vector<std::uint64_t>& ids) {
  // Answers to adds without waiting tags pass through here untouched, as do an empty list and an
  // id of 0.
  if (!new_entry_tags_ || ids.empty() || ids.front() == 0) return;
  // The tags are moved out and the member cleared before the request, so a further answer cannot
  // apply them again.
  const new_entry_tags_t tags = std::move(*new_entry_tags_);
  new_entry_tags_.reset();
  bridge_->tag_item(tags.book, ids.front(), tags.names);
  select_roster_later(tags.book);
}

void address_book_window_t::did_cancel_item_editing() {
  edit_lock_ = false;
  set_panes_enabled(true);
}

void address_book_window_t::did_finish_item_editing(const address_book_item_t& item) {
  // The displayed book is the target; with none displayed, the first known book is used, and with
  // no books at all the id stays 0.
  std::uint64_t book = displaying_id();
  if (!contacts_->displaying_roster() && !books_->rosters().empty())
    book = books_->rosters().front().roster_id();
  // The entry itself, not an address_book_item_t copy: that would start
  // afresh from the record and lose the typed address of a new entry.
  roster_entry_t entry = item.roster_item;
  std::uint64_t entry_id = entry.unique_id.value_or(0);
  if (item.is_new_item) {
    bridge_->add_item(book, entry.raw_for_new_item());
  } else {
    const app::roster_item_t record = entry.raw_record();
    entry_id = record.id;
    // The lock is confined to the update branch; the bridge calls in this method are made without
    // it.
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.update_roster_item(book, record);
  }
  // Removed tags matter only for an entry that has an id, so for a new one this step is skipped.
  if (entry_id != 0 && !item.deleted_tags.empty()) {
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    frontend_.untag_roster_items(book, {entry_id}, tag_names(item.deleted_tags));
  }
  if (!item.added_tags.empty()) {
    std::vector<QString> names;
    for (const roster_tag_name_t& tag : item.added_tags) names.push_back(tag.tag_name);
    // An entry with an id is tagged at once. For a new entry tagged "work" the id is still 0, so
    // the book and name wait in `new_entry_tags_`; when `on_items_added` brings id 57, it sends
    // the tag for 57 and reselects the book.
    if (entry_id != 0) {
      bridge_->tag_item(book, entry_id, names);
    } else if (item.is_new_item) {
      // A new entry has no id until the relay's answer to the add.
      new_entry_tags_ = new_entry_tags_t{book, std::move(names)};
    }
  }
  // The panes stay disabled until the refresh has been requested, so no selection or deletion
  // slips in between saving and reloading. Cancelling has nothing to reload and unlocks at once.
  later([this] {
    update_query();
    addressbook_bridge_t::select_roster(frontend_, displaying_id());
    edit_lock_ = false;
    set_panes_enabled(true);
  });
}

}  // namespace ui
