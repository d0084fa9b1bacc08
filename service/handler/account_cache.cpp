#include "service/handler/account_cache.h"

#include "app/ipc/framed_packet_writer.h"
#include "base/error/result_codes.h"
#include "protocol/service/account_packets.h"
#include "service/core/service_core.h"
#include "service/handler/handler_components.h"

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

void push_account_token(const account_cache_t& cache, i_account_directory_t& directory,
                        std::uint32_t user, bool relay_type_1,
                        const std::list<session_entry_t*>& sessions) {
  account::account_info_t info;
  const std::shared_ptr<i_account_interface_t> interface = directory.find_interface(user);
  if (!cache.get(user, info, relay_type_1, interface.get())) info = account::account_info_t();
  base::string_t token;
  if (info.token.size() != 0) {
    token = base::string_t(base::string_t::native, info.token.data(), info.token.size());
  }
  for (session_entry_t* host : sessions) {
    if (host->user_id != user || host->fiber == nullptr) continue;
    fiber::post(host->fiber, fiber::msg_ref_t(new account_token_msg_t(token)));
  }
  token.wipe();
  // info.token shares its bytes with the cached record: left as it is.
}

void set_account_info(account_cache_t& cache, i_account_directory_t& directory, std::uint32_t user,
                      const account::account_info_t& info, bool relay_type_1,
                      const std::list<session_entry_t*>& sessions) {
  const std::shared_ptr<i_account_interface_t> interface = directory.find_interface(user);
  cache.set(user, info, interface.get());
  push_account_token(cache, directory, user, relay_type_1, sessions);
}

namespace {

class refusing_user_account_t : public i_user_account_t {
 public:
  void on_request(const base::auto_acquire_t<account_request_packet_t>& request,
                  const fiber::fiber_ref_t& link) override {
    if (!request || !link) return;
    base::auto_acquire_t<account_packet_65_t> answer(new account_packet_65_t(request->kind));
    answer->value = request->value;
    answer->result = result_t::from_result_code(result_not_supported);
    fiber::post(link.get(),
                fiber::msg_ref_t(new account_answer_msg_t(tqnet::packet_ref_t(answer.get()))));
  }
};

}  // namespace

std::shared_ptr<i_user_account_t> refusing_user_account() {
  return std::make_shared<refusing_user_account_t>();
}

}  // namespace app
