#pragma once
// What the address-book model tells its one listener (the address-book
// window) and asks it for. Events carry no data: the listener reads the
// model's lists under the model's data lock.

#include <cstdint>
#include <vector>

#include "base/strings/string.h"

namespace app {

class i_roster_listener_t {
 public:
  // Page size asking for every item at once.
  static constexpr std::uint32_t all_items = 0xFFFFFFFF;

  virtual ~i_roster_listener_t() = default;
  // The last call an attached listener gets.
  virtual void on_address_book_destruction() {}
  virtual void on_roster_list_changed() {}
  // Also when the list did not change.
  virtual void on_roster_list_received() {}
  virtual void on_item_list_changed() {}
  virtual void on_item_list_received() {}
  virtual void on_tag_list_changed() {}
  // Always on the main thread.
  virtual void on_tag_list_received() {}
  virtual void on_roster_added(std::uint64_t id) { static_cast<void>(id); }
  // An item without address text was given to add; nothing was sent.
  virtual void on_invalid_item() {}
  virtual void on_items_added(const std::vector<std::uint64_t>& ids) { static_cast<void>(ids); }
  virtual void on_online_state_changed() {}
  virtual void on_message_received(std::uint32_t code, const base::string_t& text) {
    static_cast<void>(code);
    static_cast<void>(text);
  }
  // Asked by every page query.
  virtual base::string_t filter_text() { return base::string_t(); }
  virtual std::uint32_t current_page() { return 0; }
  virtual std::uint32_t items_per_page() { return all_items; }
};

}  // namespace app
