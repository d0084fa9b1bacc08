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
  info.token.wipe();
}

void set_account_info(account_cache_t& cache, i_account_directory_t& directory, std::uint32_t user,
                      const account::account_info_t& info, bool relay_type_1,
                      const std::list<session_entry_t*>& sessions) {
  const std::shared_ptr<i_account_interface_t> interface = directory.find_interface(user);
  cache.set(user, info, interface.get());
  push_account_token(cache, directory, user, relay_type_1, sessions);
}

namespace {

// A user's account object without an account component: every request is
// answered as not supported, so the client does not wait for ever.
class absent_user_account_t : public i_user_account_t {
 public:
  void on_request(const account_request_packet_t& request, framed_packet_writer_t& link) override {
    account_packet_65_t answer(request.kind);
    answer.value = request.value;
    answer.result = result_t::from_result_code(result_not_supported);
    link.send(answer);
  }
  void on_relay_reply(const tqnet::packet_t&, framed_packet_writer_t&) override {}
};

class absent_account_directory_t : public i_account_directory_t {
 public:
  std::shared_ptr<i_user_account_t> user_object(std::uint32_t user, bool& made) override {
    std::shared_ptr<i_user_account_t>& object = objects_[user];
    made = !object;
    if (!object) object = std::make_shared<absent_user_account_t>();
    return object;
  }
  std::shared_ptr<i_account_interface_t> find_interface(std::uint32_t) override { return {}; }

 private:
  std::map<std::uint32_t, std::shared_ptr<i_user_account_t>> objects_;
};

}  // namespace

std::shared_ptr<i_account_directory_t> absent_account_directory() {
  return std::make_shared<absent_account_directory_t>();
}

}  // namespace app
