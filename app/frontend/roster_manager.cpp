#include "app/frontend/roster_manager.h"

#include <algorithm>
#include <limits>

#include "config/store/config_location.h"

namespace app {

namespace {

// A stored number: digits only; the empty text is 0. False for anything
// else and for a value past 64 bits.
bool read_number(config::config_provider_t* provider, const char* key, std::uint64_t max,
                 std::uint64_t& out, base::logger_t& logger) {
  out = 0;
  base::string_t text;
  if (provider == nullptr || !provider->get(key, text) || text.empty()) return true;
  std::uint64_t value = 0;
  for (const char* c = text.c_str(); *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || value > (max - static_cast<std::uint64_t>(*c - '0')) / 10) {
      logger.warning("The setting %s does not read as a number", key);
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  out = value;
  return true;
}

}  // namespace

roster_manager_t::roster_manager_t(i_roster_host_t* host) : logger_("address_book"), host_(host) {
  config::config_provider_t* provider = host_->provider();
  std::uint64_t value = 0;
  if (read_number(provider, key_recent_id, std::numeric_limits<std::uint64_t>::max() - 1, value,
                  logger_))
    current_id_ = value;
  if (read_number(provider, key_sort_key, 0xFFFFFFFFu, value, logger_))
    sort_key_ = static_cast<std::uint32_t>(value);
  if (read_number(provider, key_sort_order, 0xFFFFFFFFu, value, logger_))
    sort_order_ = static_cast<std::uint32_t>(value);
}

roster_manager_t::~roster_manager_t() {
  // A tag answer still queued for the main thread never runs after this.
  host_->cancel_main(this);
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    entries_.clear();
  }
  tell([](i_roster_listener_t& l) { l.on_address_book_destruction(); });
}

void roster_manager_t::tell_message(std::uint32_t code, const base::string_t& text) {
  tell([&](i_roster_listener_t& l) { l.on_message_received(code, text); });
}

void roster_manager_t::set_listener(i_roster_listener_t* listener) {
  i_roster_listener_t* old = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(listener_lock_);
    if (listener == listener_) return;
    old = listener_;
    listener_ = listener;
  }
  // The host's locks are taken with the model's released.
  if (old != nullptr) {
    host_->remove_online_status_listener(this);
    host_->set_roster_sink(nullptr);
  }
  if (listener == nullptr) return;
  host_->add_online_status_listener(this);
  host_->set_roster_sink(this);
}

i_roster_listener_t* roster_manager_t::listener() {
  std::lock_guard<std::recursive_mutex> guard(listener_lock_);
  return listener_;
}

void roster_manager_t::set_query_option(std::uint32_t value) {
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    query_option_ = value;
  }
  request_page();
}

void roster_manager_t::set_filter_text(const base::string_t& text) {
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    filter_text_ = text;
  }
  request_page();
}

void roster_manager_t::filter_tags(const base::string_t& text) {
  if (text.empty()) {
    visible_tags_ = tags_;
    return;
  }
  base::string_t wanted = text;
  wanted.to_lower();
  std::erase_if(visible_tags_, [&](const roster_tag_t& tag) {
    base::string_t name = tag.name;
    name.to_lower();
    return name.find(wanted, 0) == base::string_t::npos;
  });
}

void roster_manager_t::select_roster(std::uint64_t id) {
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    selected_tags_.clear();
    current_id_ = id;
  }
  if (config::config_provider_t* provider = host_->provider()) {
    provider->set(config::config_location_user, key_recent_id,
                  base::string_t::format("%llu", static_cast<unsigned long long>(id)));
  }
  request_page_and_tags();
}

void roster_manager_t::get_sort(std::uint32_t& key, std::uint32_t& order) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  key = sort_key_;
  order = sort_order_;
}

void roster_manager_t::set_sort(const std::uint32_t& key, const std::uint32_t& order) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  sort_key_ = key;
  sort_order_ = order;
}

void roster_manager_t::reset() {
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    rosters_.clear();
    tags_.clear();
    items_.clear();
    entries_.clear();
    selected_tags_.clear();
    visible_tags_.clear();
    total_ = 0;
  }
  tell([](i_roster_listener_t& l) { l.on_roster_list_changed(); });
}

bool roster_manager_t::request_rosters() { return host_->request_rosters(); }

void roster_manager_t::request_page() {
  roster_query_t query;
  std::uint64_t roster_id = 0;
  // The listener's answers first, under its lock alone: a listener reads
  // the lists under the data lock while it is told something, so taking
  // the listener lock with the data lock held could wait on each other.
  bool paged = false;
  bool listened = false;
  std::uint32_t size = 0;
  std::uint32_t page = 0;
  base::string_t text;
  {
    std::lock_guard<std::recursive_mutex> listening(listener_lock_);
    if (listener_ != nullptr) {
      listened = true;
      size = listener_->items_per_page();
      page = listener_->current_page();
      text = listener_->filter_text();
      paged = size != i_roster_listener_t::all_items;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    query.option = static_cast<std::uint8_t>(query_option_ & 0xFF);
    query.text = filter_text_;
    for (const roster_tag_t& tag : selected_tags_) query.tags.push_back(tag.name);
    roster_id = current_id_;
  }
  if (listened) {
    query.text = text;
    if (!paged) {
      query.flags &= ~roster_query_t::flag_offset_count;
      query.offset = 0;
      query.count = 0;
    } else {
      query.offset = page * size;
      query.count = size;
      query.flags |= roster_query_t::flag_offset_count;
    }
  }
  host_->get_roster_items(roster_id, query);
}

void roster_manager_t::request_page_and_tags() {
  request_page();
  std::uint64_t roster_id = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    roster_id = current_id_;
  }
  host_->get_roster_tags(roster_id, 0);
}

void roster_manager_t::request_tags() {
  std::uint64_t roster_id = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    if (rosters_.empty() || current_id_ == 0) return;
    roster_id = current_id_;
  }
  host_->get_roster_tags(roster_id, 0);
}

void roster_manager_t::add_to_address_book(const roster_item_t& item) {
  std::uint64_t roster_id = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    roster_id = current_id_;
  }
  add_to_roster(roster_id, item);
}

void roster_manager_t::add_to_roster(std::uint64_t roster_id, const roster_item_t& item) {
  if (item.address_text().empty()) {
    tell([](i_roster_listener_t& l) { l.on_invalid_item(); });
    return;
  }
  if (host_->add_roster_item(roster_id, item)) return;
  host_->set_roster_sink(this);
  if (!host_->add_roster_item(roster_id, item)) {
    logger_.error("The entry could not be sent to address book %llu",
                  static_cast<unsigned long long>(roster_id));
  }
}

bool roster_manager_t::load_rosters() {
  if (host_->request_rosters()) return true;
  host_->set_roster_sink(this);
  return host_->request_rosters();
}

void roster_manager_t::clear_selected_tags() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  selected_tags_.clear();
}

void roster_manager_t::select_tag(const roster_tag_t& tag, bool add) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  if (add) {
    selected_tags_.push_back(tag);
    return;
  }
  const auto found = std::find_if(selected_tags_.begin(), selected_tags_.end(),
                                  [&](const roster_tag_t& held) { return held.name == tag.name; });
  if (found != selected_tags_.end()) selected_tags_.erase(found);
}

const roster_t* roster_manager_t::find_roster(std::uint64_t id) const {
  for (const roster_t& roster : rosters_)
    if (roster.id == id) return &roster;
  return nullptr;
}

const roster_item_t* roster_manager_t::find_item(std::uint64_t id) const {
  for (const roster_item_t& item : items_)
    if (item.id == id) return &item;
  return nullptr;
}

bool roster_manager_t::find_roster(std::uint64_t id, roster_t& out) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  const roster_t* found = static_cast<const roster_manager_t*>(this)->find_roster(id);
  if (found == nullptr) return false;
  out = *found;
  return true;
}

std::vector<roster_t> roster_manager_t::sort_rosters(std::vector<roster_t> rosters) {
  std::stable_sort(rosters.begin(), rosters.end());
  std::vector<roster_t> sorted;
  sorted.reserve(rosters.size());
  for (const roster_t& roster : rosters)
    if (roster.flags & flag_personal) sorted.insert(sorted.begin(), roster);
  for (const roster_t& roster : rosters)
    if ((roster.flags & flag_personal) == 0) sorted.push_back(roster);
  return sorted;
}

void roster_manager_t::on_rosters_received(const std::vector<roster_t>& rosters) {
  std::vector<roster_t> sorted = sort_rosters(rosters);
  bool pick_first = false;
  std::uint64_t first = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    const bool same = sorted.size() == rosters_.size() &&
                      std::equal(sorted.begin(), sorted.end(), rosters_.begin(),
                                 [](const roster_t& a, const roster_t& b) {
                                   return a.id == b.id && a.name.compare(b.name, 0) == 0;
                                 });
    if (!same) rosters_ = std::move(sorted);
    if (!rosters_.empty() &&
        static_cast<const roster_manager_t*>(this)->find_roster(current_id_) == nullptr) {
      pick_first = true;
      first = rosters_.front().id;
    }
  }
  if (pick_first) select_roster(first);
  tell([](i_roster_listener_t& l) { l.on_roster_list_received(); });
}

void roster_manager_t::on_roster_added(const roster_t& roster) {
  logger_.debug("Address book %llu added", static_cast<unsigned long long>(roster.id));
  tell([&](i_roster_listener_t& l) { l.on_roster_added(roster.id); });
}

void roster_manager_t::on_roster_deleted(const roster_reply_packet_t&) {
  logger_.debug("Address book deleted");
  tell([](i_roster_listener_t& l) { l.on_roster_list_changed(); });
}

void roster_manager_t::on_roster_updated(const roster_reply_packet_t&) {
  logger_.debug("Address book updated");
  tell([](i_roster_listener_t& l) { l.on_roster_list_changed(); });
}

void roster_manager_t::on_items_received(const roster_reply_packet_t& reply) {
  std::vector<roster_item_t> items;
  items.reserve(reply.entries.size());
  for (const roster_reply_packet_t::entry_t& entry : reply.entries) {
    items.push_back(entry.item);
    if (!entry.tags.empty()) items.back().tags = entry.tags;
  }
  on_get_roster_items(reply.value, items, reply.second_value);
}

void roster_manager_t::on_get_roster_items(std::uint64_t roster_id,
                                           const std::vector<roster_item_t>& items,
                                           std::uint64_t total) {
  logger_.debug("%u entries of address book %llu", static_cast<unsigned>(items.size()),
                static_cast<unsigned long long>(roster_id));
  // Favourites and the folder come from the host, outside the data lock.
  std::vector<address_entry_t> entries;
  entries.reserve(std::max<std::size_t>(1, items.size()));
  const base::string_t folder = host_->recordings_folder();
  for (const roster_item_t& item : items) {
    entries.push_back(address_entry_t::from_item(item, host_->is_favourite(item)));
    entries.back().recordings_folder = folder;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    // The answer replaces the page whichever roster it names.
    items_ = items;
    total_ = total;
    entries_ = std::move(entries);
  }
  refresh_online_status();
  tell([](i_roster_listener_t& l) { l.on_item_list_received(); });
}

void roster_manager_t::on_items_added(const std::vector<std::uint64_t>& ids) {
  tell([&](i_roster_listener_t& l) { l.on_items_added(ids); });
}

void roster_manager_t::on_items_deleted(const roster_reply_packet_t&) {
  logger_.debug("Address-book entries deleted");
  tell([](i_roster_listener_t& l) { l.on_item_list_changed(); });
}

void roster_manager_t::on_item_updated(const roster_reply_packet_t&) {
  logger_.debug("Address-book entry updated");
  tell([](i_roster_listener_t& l) { l.on_item_list_changed(); });
}

void roster_manager_t::on_tags_received(const roster_reply_packet_t& reply) {
  on_get_roster_tags(reply.roster_tags, reply.value);
}

void roster_manager_t::on_get_roster_tags(const std::vector<roster_tag_t>& tags,
                                          std::uint64_t token) {
  static_cast<void>(token);
  if (!host_->is_main_thread()) {
    host_->post_to_main(base::ret_method_t<void>([this, tags] { apply_tags(tags); }), this);
    return;
  }
  apply_tags(tags);
}

void roster_manager_t::apply_tags(const std::vector<roster_tag_t>& tags) {
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    tags_ = tags;
    visible_tags_ = tags_;
    std::erase_if(selected_tags_, [&](const roster_tag_t& selected) {
      return std::none_of(tags_.begin(), tags_.end(),
                          [&](const roster_tag_t& tag) { return tag.name == selected.name; });
    });
  }
  tell([](i_roster_listener_t& l) { l.on_tag_list_received(); });
}

void roster_manager_t::on_tags_renamed(const roster_reply_packet_t&) {
  logger_.debug("Address-book tags renamed");
  tell([](i_roster_listener_t& l) { l.on_tag_list_changed(); });
}

void roster_manager_t::on_items_moved(const std::vector<std::uint64_t>&) {
  logger_.debug("Address-book entries moved");
  tell([](i_roster_listener_t& l) { l.on_item_list_changed(); });
}

void roster_manager_t::on_items_tagged(const roster_reply_packet_t&) {
  logger_.debug("Address-book entries tagged");
  tell([](i_roster_listener_t& l) { l.on_item_list_changed(); });
}

void roster_manager_t::on_items_untagged(const roster_reply_packet_t&) {
  logger_.debug("Address-book entries untagged");
  tell([](i_roster_listener_t& l) { l.on_item_list_changed(); });
}

void roster_manager_t::on_tags_deleted(const roster_reply_packet_t&) {
  logger_.debug("Address-book tags deleted");
  tell([](i_roster_listener_t& l) { l.on_tag_list_changed(); });
}

void roster_manager_t::on_batch_done(const std::vector<roster_change_t>& changes) {
  for (const roster_change_t& change : changes) {
    if (change.kind != 2 || change.sub_kind != 1) continue;
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    current_id_ = change.second.id;
    break;
  }
  request_rosters();
}

void roster_manager_t::on_rosters_changed(const std::vector<std::uint64_t>& roster_ids) {
  bool current = false;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    current = std::find(roster_ids.begin(), roster_ids.end(), current_id_) != roster_ids.end();
  }
  if (!current) return;
  request_tags();
  request_page();
}

void roster_manager_t::refresh_online_status() {
  std::vector<std::uint32_t> ids;
  ids.reserve(5);
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    for (const address_entry_t& entry : entries_) {
      const std::uint32_t id = entry.item.client_id;
      if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  host_->query_online_status(ids, this);
}

void roster_manager_t::on_online_status(const result_t& result,
                                        const std::vector<online_state_t>& states) {
  if (!result_is_success(result)) return;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    for (address_entry_t& entry : entries_) {
      entry.online_state = 0;
      if (entry.item.client_id == 0) continue;
      for (const online_state_t& state : states) {
        if (state.client_id != entry.item.client_id) continue;
        entry.online_state = state.state;
        break;
      }
    }
  }
  tell([](i_roster_listener_t& l) { l.on_online_state_changed(); });
}

}  // namespace app
