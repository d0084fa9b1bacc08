#pragma once
// Per-user account information in the service: a cache by uid that lives
// while the user has a connected process, and the user's account component
// reached through its interface. Tokens and profile records are never
// logged.

#include <cstdint>
#include <map>

#include "config/store/app_interfaces.h"

namespace app {

// The user's account component as the service sees it.
class i_account_interface_t {
 public:
  virtual ~i_account_interface_t() = default;
  virtual account::account_info_t current() = 0;
  virtual void take(std::uint32_t user, const account::account_info_t& info) = 0;
};

class account_cache_t {
 public:
  // False on a relay of type 1, or with neither an entry nor an interface.
  bool get(std::uint32_t user, account::account_info_t& out, bool relay_type_1,
           i_account_interface_t* interface) const;
  // Hands the record to the interface (when there is one) and keeps it.
  void set(std::uint32_t user, const account::account_info_t& info,
           i_account_interface_t* interface);
  const account::account_info_t* find(std::uint32_t user) const;
  void drop(std::uint32_t user) { entries_.erase(user); }

 private:
  std::map<std::uint32_t, account::account_info_t> entries_;
};

}  // namespace app
