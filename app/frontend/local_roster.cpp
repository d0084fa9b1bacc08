#include "app/frontend/local_roster.h"

#include <algorithm>
#include <string>

#include "base/strings/text_number.h"
#include "net/address/net_address.h"
#include "protocol/service/field_escape.h"

namespace app {
namespace {

constexpr const char* key_connect = "tq.features.connect";
constexpr const char* key_settings_enabled = "tq.ui.cfg_enabled";

base::string_t text_of(const std::string& s) {
  return base::string_t(base::string_t::native, s.data(), static_cast<std::int64_t>(s.size()));
}

// Pieces of `text` between `separator`s, empty ones kept.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    pieces.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) return pieces;
    begin = end + 1;
  }
}

using items_t = std::vector<roster_item_t>;

items_t::iterator find_same(items_t& items, const roster_item_t& item) {
  return std::find_if(items.begin(), items.end(),
                      [&](const roster_item_t& held) { return held.same_entry(item); });
}

bool has_same(items_t& items, const roster_item_t& item) {
  return find_same(items, item) != items.end();
}

items_t::iterator find_address(items_t& items, const base::string_t& text) {
  return std::find_if(items.begin(), items.end(),
                      [&](const roster_item_t& held) { return held.address_text() == text; });
}

void append_entry(std::string& out, const roster_item_t& item, bool favorite) {
  if (!out.empty()) out += ';';
  out += roster_field_text(item.address_text()).c_str();
  out += ',';
  if (item.client_id != 0) out += std::to_string(item.client_id);
  out += ',';
  out += roster_field_text(item.name).c_str();
  out += ',';
  if (favorite) out += "fav";
}

}  // namespace

base::string_t roster_field_text(const base::string_t& text) {
  return text_of(escape_list_field(text.c_str()));
}

base::string_t roster_field_value(const base::string_t& field) {
  return text_of(unescape_list_field(field.c_str()));
}

local_roster_t::local_roster_t(config::config_provider_t* provider, std::function<void()> changed)
    : changed_(std::move(changed)),
      provider_(provider),
      items_setting_(provider, config::config_location_user, key_items),
      connect_setting_(provider, config::config_location_none, key_connect),
      settings_enabled_setting_(provider, config::config_location_none, key_settings_enabled),
      favorites_setting_(provider, config::config_location_user, key_favorites),
      recent_switch_(provider, config::config_location_none, key_recent_switch),
      favorites_switch_(provider, config::config_location_none, key_favorites_switch) {}

local_roster_t::~local_roster_t() {
  if (provider_ != nullptr) provider_->remove_listener_everywhere(&on_change_);
}

bool local_roster_t::switch_on(config::config_item_t<bool>& item) {
  if (provider_ == nullptr) return true;
  base::string_t text;
  if (!provider_->get(item.key(), text)) return true;
  bool on = true;
  return base::try_string_to_bool(text, on) ? on : true;
}

void local_roster_t::load() {
  bool first = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    first = !loaded_;
    loaded_ = true;
    reload();
    rebuild_merged();
  }
  // From here on every change reloads; none reaches an owner still being built.
  if (!first || provider_ == nullptr) return;
  for (const char* key : {key_items, key_favorites, key_recent_switch, key_favorites_switch})
    provider_->add_listener(key, &on_change_);
}

void local_roster_t::on_setting_changed() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    reload();
    rebuild_merged();
  }
  if (changed_) changed_();
}

void local_roster_t::reload() {
  next_id_ = 0;
  favorites_.clear();
  recent_.clear();
  if (provider_ == nullptr) return;
  const bool recent_on = switch_on(recent_switch_);
  const bool favorites_on = switch_on(favorites_switch_);
  // The favourites' own text first: its order is theirs. Read after the
  // recent list, a favourite deleted from history would move behind the
  // others at every save.
  const std::pair<config::config_item_t<base::string_t>*, source_t> settings[] = {
      {&favorites_setting_, source_t::favorites}, {&items_setting_, source_t::items}};
  for (const auto& [setting, source] : settings) {
    if (!(source == source_t::items ? recent_on : favorites_on)) continue;
    base::string_t text;
    provider_->get(setting->key(), text);
    for (const std::string& piece : split(text.c_str(), ';')) {
      if (!piece.empty()) parse_entry(text_of(piece), source, recent_on, favorites_on);
    }
  }
}

void local_roster_t::parse_entry(const base::string_t& text, source_t source, bool recent_on,
                                 bool favorites_on) {
  roster_item_t item;
  item.id = next_id_++;
  const std::vector<std::string> fields = split(text.c_str(), ',');
  if (fields.size() >= 3) {
    const base::string_t address = roster_field_value(text_of(fields[0]));
    if (address.empty()) logger_.warning("Local roster entry without an address: %s", text.c_str());
    tqnet::net_address_t parsed;
    if (!tqnet::net_address_t::parse(address, parsed)) parsed = tqnet::net_address_t();
    item.assign_address(parsed);
    std::uint32_t client_id = 0;
    if (!base::try_string_to_uint32(text_of(fields[1]), client_id)) client_id = 0;
    item.client_id = client_id;
    item.name = roster_field_value(text_of(fields[2]));
  }
  // A path suffix alone names no machine (and would not read back).
  const bool machine = item.client_id != 0 || !item.alias.empty() || !item.host_name.empty();
  if (!item.has_address() || !machine) {
    logger_.warning("Local roster entry dropped: %s", text.c_str());
    return;
  }
  const bool favorite = fields.size() >= 4 && fields[3] == "fav";
  if (source == source_t::favorites || favorite) {
    if (favorites_on && !has_same(favorites_, item)) favorites_.push_back(item);
    if (source == source_t::favorites) return;
  }
  if (recent_on && !has_same(recent_, item)) recent_.push_back(item);
}

void local_roster_t::rebuild_merged() {
  merged_ = favorites_;
  for (const roster_item_t& item : recent_) {
    if (!has_same(favorites_, item)) merged_.push_back(item);
  }
}

void local_roster_t::save() {
  std::string items_text;
  std::string favorites_text;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const roster_item_t& item : recent_)
      append_entry(items_text, item, has_same(favorites_, item));
    for (const roster_item_t& item : favorites_) append_entry(favorites_text, item, true);
  }
  if (provider_ == nullptr) return;
  // One batch: the owner hears of both writes once.
  provider_->begin_batch();
  if (switch_on(favorites_switch_)) favorites_setting_.set(text_of(favorites_text));
  if (switch_on(recent_switch_)) items_setting_.set(text_of(items_text));
  provider_->end_batch();
}

void local_roster_t::save_and_detach() {
  bool loaded = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    loaded = loaded_;
  }
  if (loaded) save();
  if (provider_ != nullptr) provider_->remove_listener_everywhere(&on_change_);
}

void local_roster_t::record_connection(const base::string_t& address, std::uint32_t client_id) {
  if (!switch_on(recent_switch_)) return;
  tqnet::net_address_t parsed;
  if (!tqnet::net_address_t::parse(address, parsed) || !parsed.is_valid()) {
    logger_.warning("Not recorded: \"%s\" is no address", address.c_str());
    return;
  }
  const base::string_t text = parsed.to_string();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto known = find_address(merged_, text);
    const bool found = known != merged_.end() || find_address(favorites_, text) != favorites_.end();
    if (found) {
      const roster_item_t copy = known != merged_.end() ? *known : *find_address(favorites_, text);
      if (auto favorite = find_same(favorites_, copy); favorite != favorites_.end()) {
        favorites_.erase(favorite);
        favorites_.insert(favorites_.begin(), copy);
      }
      if (auto recent = find_same(recent_, copy); recent != recent_.end()) recent_.erase(recent);
      recent_.insert(recent_.begin(), copy);
    } else {
      roster_item_t item;
      item.assign_address(parsed);
      if (parsed.kind() == tqnet::net_address_t::kind_alias) item.client_id = client_id;
      item.id = next_id_++;
      recent_.insert(recent_.begin(), item);
    }
    rebuild_merged();
  }
  save();
}

bool local_roster_t::find_by_address(const base::string_t& address, roster_item_t& out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  tqnet::net_address_t parsed;
  if (!tqnet::net_address_t::parse(address, parsed) || !parsed.is_valid()) return false;
  auto found = find_address(merged_, parsed.to_string());
  if (found == merged_.end()) return false;
  out = *found;
  return true;
}

std::vector<roster_item_t> local_roster_t::recent_items() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return recent_;
}

std::vector<roster_item_t> local_roster_t::favorite_items() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return favorites_;
}

std::vector<roster_item_t> local_roster_t::merged_items() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return merged_;
}

bool local_roster_t::is_favorite(const roster_item_t& item) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return has_same(favorites_, item);
}

void local_roster_t::set_favorite(const roster_item_t& item, bool favorite) {
  if (!switch_on(favorites_switch_)) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (favorite) {
      if (!has_same(favorites_, item)) {
        favorites_.push_back(item);
        if (!has_same(recent_, item)) recent_.push_back(item);
      }
    } else if (auto held = find_same(favorites_, item); held != favorites_.end()) {
      favorites_.erase(held);
    }
    rebuild_merged();
  }
  save();
}

void local_roster_t::delete_item(const roster_item_t& item) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (auto held = find_same(recent_, item); held != recent_.end()) recent_.erase(held);
    rebuild_merged();
  }
  save();
}

void local_roster_t::rename_item(const roster_item_t& item, const base::string_t& name) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (auto held = find_same(recent_, item); held != recent_.end()) held->name = name;
    tqnet::net_address_t parsed;
    if (tqnet::net_address_t::parse(item.address_text(), parsed) && parsed.is_valid()) {
      auto favorite = find_address(favorites_, parsed.to_string());
      if (favorite != favorites_.end()) favorite->name = name;
    }
    rebuild_merged();
  }
  save();
}

void local_roster_t::clear_history() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    recent_.clear();
    rebuild_merged();
  }
  save();
}

}  // namespace app
