#include "service/handler/account_directory.h"

#include "service/core/service_core.h"
#include "service/handler/handler_state.h"

namespace app {

// The user's published store as the handler's cache reaches it: writes go
// to the adapter's actor, reads work on the actor only (elsewhere there is
// no runtime to reach the store with, and the record reads as empty).
class account_directory_t::interface_t final : public i_account_interface_t {
 public:
  explicit interface_t(std::shared_ptr<account_adapter_t> adapter) : adapter_(std::move(adapter)) {}
  account::account_info_t current() override {
    account::account_info_t info;
    if (fiber::current() != adapter_->fiber().get() || !adapter_->read_published(info)) {
      info = account::account_info_t();
    }
    return info;
  }
  void take(std::uint32_t, const account::account_info_t& info) override {
    adapter_->write_published(info);
  }

 private:
  std::shared_ptr<account_adapter_t> adapter_;
};

account_directory_t::account_directory_t(service_core_t& core, handler_state_t& state,
                                         account_adapter_options_t options)
    : core_(core), state_(state), options_(options) {}

account_directory_t::~account_directory_t() = default;

std::shared_ptr<i_user_account_t> account_directory_t::user_object(std::uint32_t user, bool& made) {
  made = false;
  // A link that comes while the service stops gets no new actor.
  if (stopped_) return refusing_user_account();
  std::shared_ptr<account_adapter_t>& adapter = adapters_[user];
  made = !adapter;
  if (!adapter) {
    adapter = std::make_shared<account_adapter_t>(user, core_.account_requests(), *this,
                                                  core_.provider(), options_);
  }
  return adapter;
}

std::shared_ptr<account_adapter_t> account_directory_t::adapter(std::uint32_t user) const {
  const auto found = adapters_.find(user);
  return found == adapters_.end() ? nullptr : found->second;
}

std::shared_ptr<i_account_interface_t> account_directory_t::find_interface(std::uint32_t user) {
  std::shared_ptr<account_adapter_t> found = adapter(user);
  if (!found) return {};
  return std::make_shared<interface_t>(std::move(found));
}

bool account_directory_t::relay_type_1() const {
  const tqnet::main_relay_conn_ref_t relay = core_.relay_conn();
  return relay && relay->relay_type_is_1();
}

void account_directory_t::store(std::uint32_t user, const account::account_info_t& info) {
  set_account_info(state_.accounts, *this, user, info, relay_type_1(), core_.sessions());
}

bool account_directory_t::read(std::uint32_t user, account::account_info_t& out) {
  const std::shared_ptr<i_account_interface_t> interface = find_interface(user);
  return state_.accounts.get(user, out, relay_type_1(), interface.get());
}

void account_directory_t::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& [user, adapter] : adapters_) adapter->stop();
}

}  // namespace app
