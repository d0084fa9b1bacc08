#pragma once
// Offers a store of account records to the processes of this machine: on a
// thread with an RPC runtime of its own, under the per-user key of the
// account-information cache interface, in the in-process and inter-process
// storages only (never to network peers). Only the store's own user and
// root can open the objects its calls travel through.

#include <cstdint>
#include <memory>

#include "account/interfaces.h"
#include "rpc/thread/runtime_thread.h"

namespace app {

// The key of `user`'s store; 0xffffffff stands for the plain interface id.
quiver::guid_t account_info_cache_key(std::uint32_t user);
// `user`'s published store from the calling runtime, or empty.
base::auto_acquire_t<account::i_account_info_cache_t> find_account_info_cache(std::uint32_t user);

class account_info_cache_server_t {
 public:
  // Starts the thread, which publishes `store` for `user` and serves it;
  // returns once the thread has tried to publish.
  account_info_cache_server_t(account::i_account_info_cache_t* store, std::uint32_t user);
  // Tells the thread's runtime to quit, waits for it, releases the store.
  ~account_info_cache_server_t();
  account_info_cache_server_t(const account_info_cache_server_t&) = delete;
  account_info_cache_server_t& operator=(const account_info_cache_server_t&) = delete;

  struct publish_state_t;

 private:
  std::shared_ptr<publish_state_t> state_;
  base::auto_acquire_t<quiver::runtime_thread_t> thread_;
};

}  // namespace app
