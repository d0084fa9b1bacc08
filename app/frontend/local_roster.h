#pragma once
// The controlling side's local roster: the peers connected to recently,
// most recent first, and the favourites. Both lists live as two texts in
// the user's settings ("user.conf"); every change of them, by this object
// or from outside, reloads the lists and tells the owner once.
//
// Text form of both settings: entries joined by ";", each four fields
// joined by ",": the address text, the client id (empty for none), the
// name and "fav" for a favourite. A name or address holding ",", ";" or
// "%" is written with those as "%2C", "%3B" and "%25"; any other text
// keeps its plain form, so older files read unchanged.
//
// Locks: one recursive mutex guards the lists and the id counter; settings
// are written and the owner told only after it is released. Any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "protocol/service/roster_records.h"

namespace app {

class local_roster_t {
 public:
  static constexpr const char* key_items = "tq.roster.items";
  static constexpr const char* key_favorites = "tq.roster.favorites";
  static constexpr const char* key_recent_switch = "tq.features.recent_out";
  static constexpr const char* key_favorites_switch = "tq.features.favorites";

  // `changed` is the owner's notice; nothing is read, and no change
  // followed, until load().
  local_roster_t(config::config_provider_t* provider, std::function<void()> changed);
  ~local_roster_t();
  local_roster_t(const local_roster_t&) = delete;
  local_roster_t& operator=(const local_roster_t&) = delete;

  // The lists from the settings, without a notice; from then on their
  // changes are followed.
  void load();
  void save();
  // Saves, then follows the settings no more (the owner stops). Before a
  // load it only detaches: lists never read are never written.
  void save_and_detach();

  // A connected peer: `address` is what names it (alias, else client id,
  // then the path the user entered).
  void record_connection(const base::string_t& address, std::uint32_t client_id);
  // The first of the favourites and recent entries with that address.
  bool find_by_address(const base::string_t& address, roster_item_t& out);
  std::vector<roster_item_t> recent_items();
  std::vector<roster_item_t> favorite_items();
  // The favourites, then the recent entries that are none.
  std::vector<roster_item_t> merged_items();
  bool is_favorite(const roster_item_t& item);
  void set_favorite(const roster_item_t& item, bool favorite);
  // From the recent list only; a favourite stays one.
  void delete_item(const roster_item_t& item);
  void rename_item(const roster_item_t& item, const base::string_t& name);
  // The recent list emptied; the favourites stay.
  void clear_history();

 private:
  enum class source_t { items, favorites };
  void on_setting_changed();
  void reload();
  void parse_entry(const base::string_t& text, source_t source, bool recent_on, bool favorites_on);
  void rebuild_merged();
  bool switch_on(config::config_item_t<bool>& item);

  base::logger_t logger_{"local_roster"};
  std::function<void()> changed_;
  config::config_provider_t* provider_;
  config::config_item_t<base::string_t> items_setting_;
  config::config_item_t<bool> connect_setting_;
  config::config_item_t<bool> settings_enabled_setting_;
  std::recursive_mutex lock_;
  std::vector<roster_item_t> recent_;
  std::vector<roster_item_t> merged_;
  std::vector<roster_item_t> favorites_;
  std::uint64_t next_id_ = 0;
  bool loaded_ = false;
  config::config_item_t<base::string_t> favorites_setting_;
  config::config_item_t<bool> recent_switch_;
  config::config_item_t<bool> favorites_switch_;
  // One callback for the four watched keys, so one change of several of
  // them (a reload of the file, a save) tells the owner once.
  config::config_callback_t on_change_{this, &local_roster_t::on_setting_changed};
};

// A name or address as it sits in an entry field, and back.
base::string_t roster_field_text(const base::string_t& text);
base::string_t roster_field_value(const base::string_t& field);

}  // namespace app
