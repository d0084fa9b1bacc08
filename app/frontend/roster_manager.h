#pragma once
// The frontend's address-book model: the list of the user's rosters, one
// page of the current roster's items with their display entries and online
// states, its tags and the tags the user filters by. It sends read
// requests through its host (the frontend), takes every roster answer as
// the frontend's roster sink and the online states as a service-client
// listener, and tells its one listener what changed. Which roster is
// current survives restarts in "tq.abook.recent_id".
//
// Locks: the data lock (recursive) guards the lists and values, the
// listener lock (recursive) the listener and every call into it; where both
// are held the listener lock comes first (a listener reads the lists under
// the data lock while it is told something). The host is always called with both
// released, so the frontend's roster lock and the service client's
// listener lock, which are held while they call the model, never wait on
// the model's. Tag answers move to the main thread; every other answer is
// handled on the thread it arrives on.

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/client/service_listeners.h"
#include "app/frontend/address_entry.h"
#include "app/frontend/frontend_listeners.h"
#include "app/frontend/roster_listener.h"
#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "config/store/config_provider.h"
#include "protocol/service/roster_records.h"

namespace app {

// What the model needs of the frontend and its service client.
class i_roster_host_t {
 public:
  virtual ~i_roster_host_t() = default;
  virtual void set_roster_sink(i_roster_sink_t* sink) = 0;
  // False (nothing sent) without a sink.
  virtual bool request_rosters() = 0;
  virtual bool get_roster_items(std::uint64_t roster_id, const roster_query_t& query) = 0;
  virtual bool get_roster_tags(std::uint64_t roster_id, std::uint64_t token) = 0;
  virtual bool add_roster_item(std::uint64_t roster_id, const roster_item_t& item) = 0;
  virtual void add_online_status_listener(i_online_status_listener_t* listener) = 0;
  virtual void remove_online_status_listener(i_online_status_listener_t* listener) = 0;
  virtual void query_online_status(const std::vector<std::uint32_t>& client_ids,
                                   i_online_status_listener_t* listener) = 0;
  virtual bool is_favourite(const roster_item_t& item) = 0;
  virtual bool is_main_thread() = 0;
  // Runs `task` on the main thread later, unless `tag`'s tasks are
  // cancelled first; cancel returns once none of them runs.
  virtual void post_to_main(const base::ret_method_t<void>& task, const void* tag) = 0;
  virtual void cancel_main(const void* tag) = 0;
  virtual config::config_provider_t* provider() = 0;
  // The folder text every entry carries.
  virtual base::string_t recordings_folder() = 0;
};

class roster_manager_t : public i_roster_sink_t,
                         public i_online_status_listener_t,
                         public i_roster_records_t {
 public:
  static constexpr const char* key_sort_key = "tq.abook.sort_key";
  static constexpr const char* key_sort_order = "tq.abook.sort_order";
  static constexpr const char* key_recent_id = "tq.abook.recent_id";
  // Bit 0 of a roster's flags: the user's personal address book.
  static constexpr std::uint16_t flag_personal = 1;

  // Reads the current roster and the sort values; requests nothing.
  explicit roster_manager_t(i_roster_host_t* host);
  // Withdraws a tag answer not yet applied, then tells an attached
  // listener.
  ~roster_manager_t() override;
  roster_manager_t(const roster_manager_t&) = delete;
  roster_manager_t& operator=(const roster_manager_t&) = delete;

  // The window brackets its reads of the lists with these.
  void lock() override { data_lock_.lock(); }
  void unlock() override { data_lock_.unlock(); }

  // Attaching connects the model to the frontend's roster answers and the
  // service client's online states; null detaches both.
  void set_listener(i_roster_listener_t* listener);
  i_roster_listener_t* listener();
  // Hands a message for the user (a failed operation) to the listener.
  void tell_message(std::uint32_t code, const base::string_t& text);

  void set_query_option(std::uint32_t value);
  void set_filter_text(const base::string_t& text);
  // The visible tags: all of them for an empty text, else those whose name
  // holds it, without regard to case. Callers hold the data lock.
  void filter_tags(const base::string_t& text);
  // Persists the id, then asks for its first page and its tags.
  void select_roster(std::uint64_t id);
  void get_sort(std::uint32_t& key, std::uint32_t& order);
  // Kept until the process ends; the settings are not written.
  void set_sort(const std::uint32_t& key, const std::uint32_t& order);
  // Empties the lists (current roster, texts, sort and listener stay).
  void reset();

  bool request_rosters();
  void request_page();
  void request_page_and_tags();
  void request_tags();
  // Adds the item to the current roster; one without address text is not
  // sent and the listener hears on_invalid_item.
  void add_to_address_book(const roster_item_t& item);
  // The same into the roster `roster_id`; the current one stays, so the
  // window's page and the stored choice do not move.
  void add_to_roster(std::uint64_t roster_id, const roster_item_t& item);
  // Asks for the list of rosters, attaching the model as the sink when
  // no window has (the main window's tiles list the books too).
  bool load_rosters();
  void clear_selected_tags();
  void select_tag(const roster_tag_t& tag, bool add);

  // Valid while the data lock is held.
  const std::vector<roster_t>& rosters() const { return rosters_; }
  const std::vector<roster_tag_t>& tags() const { return tags_; }
  const std::vector<roster_tag_t>& visible_tags() const { return visible_tags_; }
  const std::vector<roster_tag_t>& selected_tags() const { return selected_tags_; }
  const std::vector<roster_item_t>& current_items() const { return items_; }
  const std::vector<address_entry_t>& entries() const { return entries_; }
  std::uint64_t total_item_count() const { return total_; }
  std::uint64_t current_roster_id() const { return current_id_; }
  const roster_t* find_roster(std::uint64_t id) const;
  const roster_item_t* find_item(std::uint64_t id) const;

  // Rosters by name without regard to case, then by id; personal ones
  // first, the last one found foremost.
  static std::vector<roster_t> sort_rosters(std::vector<roster_t> rosters);

  // i_roster_records_t
  bool find_roster(std::uint64_t id, roster_t& out) override;

  // i_roster_sink_t
  void on_rosters_received(const std::vector<roster_t>& rosters) override;
  void on_roster_added(const roster_t& roster) override;
  void on_roster_deleted(const roster_reply_packet_t& reply) override;
  void on_roster_updated(const roster_reply_packet_t& reply) override;
  void on_items_received(const roster_reply_packet_t& reply) override;
  void on_items_added(const std::vector<std::uint64_t>& ids) override;
  void on_items_deleted(const roster_reply_packet_t& reply) override;
  void on_item_updated(const roster_reply_packet_t& reply) override;
  void on_tags_received(const roster_reply_packet_t& reply) override;
  void on_tags_renamed(const roster_reply_packet_t& reply) override;
  void on_items_moved(const std::vector<std::uint64_t>& ids) override;
  void on_items_tagged(const roster_reply_packet_t& reply) override;
  void on_items_untagged(const roster_reply_packet_t& reply) override;
  void on_tags_deleted(const roster_reply_packet_t& reply) override;
  void on_batch_done(const std::vector<roster_change_t>& changes) override;
  void on_rosters_changed(const std::vector<std::uint64_t>& roster_ids) override;

  // i_online_status_listener_t
  void on_online_status(const result_t& result, const std::vector<online_state_t>& states) override;
  void on_refresh() override { refresh_online_status(); }
  void refresh_online_status();

  // The items of one page answer (also the sink's, for tests).
  void on_get_roster_items(std::uint64_t roster_id, const std::vector<roster_item_t>& items,
                           std::uint64_t total);
  // Off the main thread it is posted there and applied later.
  void on_get_roster_tags(const std::vector<roster_tag_t>& tags, std::uint64_t token);

 private:
  template <class F>
  void tell(F event) {
    std::lock_guard<std::recursive_mutex> guard(listener_lock_);
    if (listener_ != nullptr) event(*listener_);
  }
  void apply_tags(const std::vector<roster_tag_t>& tags);

  base::logger_t logger_;
  i_roster_host_t* host_;
  std::recursive_mutex data_lock_;
  std::recursive_mutex listener_lock_;
  i_roster_listener_t* listener_ = nullptr;
  std::vector<roster_t> rosters_;
  std::vector<roster_tag_t> tags_;
  std::vector<roster_item_t> items_;
  std::uint64_t total_ = 0;
  std::vector<address_entry_t> entries_;
  std::uint64_t current_id_ = 0;
  std::vector<roster_tag_t> selected_tags_;
  std::vector<roster_tag_t> visible_tags_;
  std::uint32_t query_option_ = 0;
  base::string_t filter_text_;
  std::uint32_t sort_key_ = 0;
  std::uint32_t sort_order_ = 0;
};

}  // namespace app
