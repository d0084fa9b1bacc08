#pragma once
// Per-user account information in the service: a cache by uid that lives
// while the user has a connected process, the users' account objects and
// account components reached through the directory, and the token pushed to
// the user's session hosts. Tokens and profile records are never logged.

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "config/store/app_interfaces.h"

namespace app {

struct session_entry_t;
class i_user_account_t;

// The user's account component as the service sees it.
class i_account_interface_t {
 public:
  virtual ~i_account_interface_t() = default;
  virtual account::account_info_t current() = 0;
  virtual void take(std::uint32_t user, const account::account_info_t& info) = 0;
};

// Where the service finds each user's account object and component.
class i_account_directory_t {
 public:
  virtual ~i_account_directory_t() = default;
  // The user's account object, made on first use; `made` tells which.
  virtual std::shared_ptr<i_user_account_t> user_object(std::uint32_t user, bool& made) = 0;
  // The user's account component; null when it does not run.
  virtual std::shared_ptr<i_account_interface_t> find_interface(std::uint32_t user) = 0;
  // In a fiber, when the service stops: the account objects end.
  virtual void stop() {}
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

// The user's token (empty when the information can't be read) to each of
// the user's session hosts that takes messages, in list order.
void push_account_token(const account_cache_t& cache, i_account_directory_t& directory,
                        std::uint32_t user, bool relay_type_1,
                        const std::list<session_entry_t*>& sessions);
// Keeps the record (through the user's component when it runs) and pushes
// the token.
void set_account_info(account_cache_t& cache, i_account_directory_t& directory, std::uint32_t user,
                      const account::account_info_t& info, bool relay_type_1,
                      const std::list<session_entry_t*>& sessions);

// An account object that refuses every request (0x65 with
// result_not_supported), so the client does not wait for ever.
std::shared_ptr<i_user_account_t> refusing_user_account();

}  // namespace app
