#include "service/handler/account_cache.h"

namespace app {

bool account_cache_t::get(std::uint32_t user, account::account_info_t& out, bool relay_type_1,
                          i_account_interface_t* interface) const {
  out = account::account_info_t();
  if (relay_type_1) return false;
  if (const account::account_info_t* cached = find(user)) {
    out = *cached;
    return true;
  }
  if (interface == nullptr) return false;
  out = interface->current();
  return true;
}

void account_cache_t::set(std::uint32_t user, const account::account_info_t& info,
                          i_account_interface_t* interface) {
  if (interface != nullptr) interface->take(user, info);
  entries_[user] = info;
}

const account::account_info_t* account_cache_t::find(std::uint32_t user) const {
  const auto found = entries_.find(user);
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace app
