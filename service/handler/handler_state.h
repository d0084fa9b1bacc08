#pragma once
// What the message handler keeps for the whole service, across links: the
// requests forwarded to backends and control clients that wait for their
// answer, the backend entry lists of 0x66 (one per user), the key table of 0x6d, the
// identities of 0x25, the account cache, and the local input blocker.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/ipc/ipc_process_table.h"
#include "protocol/records/user_identity.h"
#include "service/handler/account_cache.h"
#include "service/handler/local_input_blocker.h"
#include "service/handler/message_handler_options.h"

namespace app {

struct waiting_request_t {
  std::uint32_t request_id = 0;
  ipc_process_info_t requester;
};

// The 8-byte entries of 0x66 requests, in the order they came, each once,
// up to a bound.
class entry_list_t {
 public:
  static constexpr std::size_t max_entries = 16384;

  // Adds the entries not yet listed; false when the bound left some out.
  bool add(const std::vector<std::uint64_t>& entries) {
    for (std::uint64_t entry : entries) {
      if (seen_.contains(entry)) continue;
      if (items_.size() >= max_entries) return false;
      seen_.insert(entry);
      items_.push_back(entry);
    }
    return true;
  }
  const std::vector<std::uint64_t>& items() const { return items_; }

 private:
  std::vector<std::uint64_t> items_;
  std::unordered_set<std::uint64_t> seen_;
};

// The key table of 0x6d, up to a bound: a new key past it is refused, while
// the keys kept may still change or go.
class key_table_t {
 public:
  explicit key_table_t(std::size_t max_keys) : max_keys_(max_keys) {}

  // False, and nothing changes, for a new key when the table is full.
  bool set(std::uint32_t key, std::uint8_t value) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      it->second = value;
      return true;
    }
    if (entries_.size() >= max_keys_) return false;
    entries_.emplace(key, value);
    return true;
  }
  void erase(std::uint32_t key) { entries_.erase(key); }
  std::size_t max_keys() const { return max_keys_; }
  const std::map<std::uint32_t, std::uint8_t>& entries() const { return entries_; }

 private:
  std::size_t max_keys_;
  std::map<std::uint32_t, std::uint8_t> entries_;
};

bool same_process(const ipc_process_info_t& a, const ipc_process_info_t& b);

struct handler_state_t {
  explicit handler_state_t(message_handler_options_t handler_options)
      : options(std::move(handler_options)) {}

  message_handler_options_t options;
  // By user: what every backend of that user is to know.
  std::map<std::uint32_t, entry_list_t> backend_entries;
  std::list<waiting_request_t> backend_requests;
  std::list<waiting_request_t> control_requests;
  key_table_t key_table{options.key_table_keys};
  std::map<std::uint32_t, user_identity_t> identities;
  account_cache_t accounts;
  // Built on the first block request; the link whose backend asked.
  std::unique_ptr<local_input_blocker_t> blocker;
  fiber::fiber_t* blocking_link = nullptr;
};

}  // namespace app
