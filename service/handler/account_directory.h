#pragma once
// The users' account objects of this service: one account adapter per user,
// made when the user's first process links, kept until the service stops.
// A record an adapter stores goes into the handler's cache, to the user's
// session hosts and into the user's published store.

#include <cstdint>
#include <map>
#include <memory>

#include "service/handler/account_adapter.h"
#include "service/handler/account_cache.h"

namespace app {

class service_core_t;
struct handler_state_t;

class account_directory_t final : public i_account_directory_t,
                                  public i_account_records_t,
                                  public std::enable_shared_from_this<account_directory_t> {
 public:
  account_directory_t(service_core_t& core, handler_state_t& state,
                      account_adapter_options_t options);
  ~account_directory_t() override;

  std::shared_ptr<i_user_account_t> user_object(std::uint32_t user, bool& made) override;
  std::shared_ptr<i_account_interface_t> find_interface(std::uint32_t user) override;

  void store(std::uint32_t user, const account::account_info_t& info) override;
  bool read(std::uint32_t user, account::account_info_t& out) override;

  // In a fiber: ends every adapter's actor.
  void stop() override;
  std::shared_ptr<account_adapter_t> adapter(std::uint32_t user) const;

 private:
  class interface_t;
  bool relay_type_1() const;

  service_core_t& core_;
  handler_state_t& state_;
  account_adapter_options_t options_;
  std::map<std::uint32_t, std::shared_ptr<account_adapter_t>> adapters_;
  bool stopped_ = false;
};

}  // namespace app
