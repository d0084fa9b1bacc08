/*
 * Carries address-book changes from the frontend's roster manager to a window's delegate on the
 * main thread, and the window's operations the other way. A listener call copies what it needs,
 * lists under the manager's lock, and posts a closure to the main queue. The closure reaches the
 * delegate through a small shared block that the destructor clears, so it may outlive the bridge.
 * Page queries are answered at once from stored values under a mutex of their own.
 */
#include "ui/main/addressbook/addressbook_bridge.h"

#include "app/frontend/frontend.h"
#include "app/frontend/roster_manager.h"
#include "base/logging/logger.h"
#include "platform/main_queue.h"

namespace ui {

namespace {

// The length is not passed on, so a zero character inside the text would end it there.
base::string_t core_text(const QString& text) { return base::string_t(text.toUtf8().constData()); }

}  // namespace

addressbook_bridge_t::addressbook_bridge_t(app::frontend_t& frontend, platform::main_queue_t& queue,
                                           i_address_book_delegate_t* delegate)
    : frontend_(frontend), queue_(queue), shared_(std::make_shared<shared_t>()) {
  shared_->delegate = delegate;
  if (delegate == nullptr) return;
  // Has to come before registering: once the bridge is the listener, the component's thread may
  // ask for these values. Until then no other thread knows the bridge, so no lock is taken here.
  query_ = delegate->page_query();
  frontend_.roster_manager().set_listener(this);
  registered_ = true;
}

// Unregisters only while this bridge is still the listener, so one that took its place keeps its
// registration.
addressbook_bridge_t::~addressbook_bridge_t() {
  // Waits for a call of the component in progress; later ones go elsewhere.
  if (registered_ && frontend_.roster_manager().listener() == this)
    frontend_.roster_manager().set_listener(nullptr);
  // Closures still waiting in the queue hold the shared block, find null here and do nothing. Both
  // sides run on the main thread, so the pointer needs no lock.
  shared_->delegate = nullptr;
}

void addressbook_bridge_t::set_query(const page_query_t& query) {
  std::lock_guard<std::mutex> guard(query_lock_);
  query_ = query;
}

// The closure captures the shared block and not `this`. The delegate is checked when the closure
// runs, not when it is posted, because the bridge may go in between.
template <class F>
void addressbook_bridge_t::post(F call) {
  queue_.post([shared = shared_, call = std::move(call)]() mutable {
    if (shared->delegate != nullptr) call(*shared->delegate);
  });
}

void addressbook_bridge_t::reload_rosters(app::frontend_t& frontend) {
  std::lock_guard<app::roster_manager_t> guard(frontend.roster_manager());
  frontend.request_rosters();
}

void addressbook_bridge_t::select_roster(app::frontend_t& frontend, std::uint64_t roster_id) {
  // Not under the data lock: selecting asks the listener for the page.
  frontend.roster_manager().select_roster(roster_id);
}

std::uint64_t addressbook_bridge_t::current_roster_id(app::frontend_t& frontend) {
  std::lock_guard<app::roster_manager_t> guard(frontend.roster_manager());
  return frontend.roster_manager().current_roster_id();
}

void addressbook_bridge_t::add_item(std::uint64_t roster_id, const app::roster_item_t& item) {
  std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
  frontend_.add_roster_item(roster_id, item);
}

void addressbook_bridge_t::tag_item(std::uint64_t roster_id, std::uint64_t item_id,
                                    const std::vector<QString>& tags) {
  // The request takes lists, so the one entry goes as a list of one. Names are converted before
  // the lock is taken, which keeps the locked part short.
  std::vector<std::uint64_t> ids;
  ids.reserve(5);
  ids.push_back(item_id);
  std::vector<base::string_t> names;
  names.reserve(tags.size());
  for (const QString& tag : tags) names.push_back(core_text(tag));
  std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
  frontend_.tag_roster_items(roster_id, ids, names);
}

// The result is built before the guard is released, so the component cannot change its list during
// the copy. The two functions below work the same way.
std::vector<roster_book_t> addressbook_bridge_t::roster_list(app::frontend_t& frontend) {
  std::lock_guard<app::roster_manager_t> guard(frontend.roster_manager());
  return books_of(frontend.roster_manager().rosters());
}

std::vector<address_book_item_t> addressbook_bridge_t::item_list(app::frontend_t& frontend) {
  std::lock_guard<app::roster_manager_t> guard(frontend.roster_manager());
  return items_of(frontend.roster_manager().entries());
}

std::vector<roster_tag_name_t> addressbook_bridge_t::tag_list(app::frontend_t& frontend) {
  std::lock_guard<app::roster_manager_t> guard(frontend.roster_manager());
  return tags_of(frontend.roster_manager().tags());
}

void addressbook_bridge_t::on_address_book_destruction() {
  base::logger_t("addressbook").info("on_address_book_destruction");
}

void addressbook_bridge_t::send_books() {
  post([books = roster_list(frontend_)](i_address_book_delegate_t& d) {
    d.on_roster_list_changed(books);
  });
}

void addressbook_bridge_t::send_page() {
  std::vector<address_book_item_t> items;
  std::uint64_t total = 0;
  {
    // One lock covers both reads, so the entries and the total describe the same state. With two
    // locks a change could fall between them.
    std::lock_guard<app::roster_manager_t> guard(frontend_.roster_manager());
    items = items_of(frontend_.roster_manager().entries());
    total = frontend_.roster_manager().total_item_count();
  }
  post([items = std::move(items), total](i_address_book_delegate_t& d) {
    d.on_item_list_changed(&items, 0);
    d.set_page(0, total);
  });
}

void addressbook_bridge_t::send_tags() {
  post([tags = tag_list(frontend_)](i_address_book_delegate_t& d) { d.on_tag_list_changed(tags); });
}

// A null pointer tells a refused entry from an empty page, which arrives as a pointer to an empty
// list.
void addressbook_bridge_t::on_invalid_item() {
  post([](i_address_book_delegate_t& d) { d.on_item_list_changed(nullptr, 0); });
}

void addressbook_bridge_t::on_items_added(const std::vector<std::uint64_t>& ids) {
  post([ids](i_address_book_delegate_t& d) { d.on_items_added(ids); });
  post([items = item_list(frontend_)](i_address_book_delegate_t& d) {
    d.on_item_list_changed(&items, 0);
  });
}

// The delegate may only be asked on the main thread, so the entries are copied before it is known
// whether it wants them.
void addressbook_bridge_t::on_online_state_changed() {
  post([items = item_list(frontend_)](i_address_book_delegate_t& d) {
    if (d.wants_online_states()) d.on_online_state_changed(items);
  });
}

void addressbook_bridge_t::on_message_received(std::uint32_t code, const base::string_t& text) {
  static_cast<void>(code);
  post([text = QString::fromUtf8(text.c_str())](i_address_book_delegate_t& d) {
    d.on_message_received(text);
  });
}

base::string_t addressbook_bridge_t::filter_text() {
  std::lock_guard<std::mutex> guard(query_lock_);
  return core_text(query_.filter_text);
}

// Counted from zero: page 2 with 20 entries a page makes the component ask from offset 40.
std::uint32_t addressbook_bridge_t::current_page() {
  std::lock_guard<std::mutex> guard(query_lock_);
  return query_.current_page;
}

std::uint32_t addressbook_bridge_t::items_per_page() {
  std::lock_guard<std::mutex> guard(query_lock_);
  return query_.items_per_page;
}

}  // namespace ui
