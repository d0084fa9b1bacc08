#pragma once
// The frontend's account component: it offers its store of the user's
// account record to this machine's service (published for its own user, on
// an RPC thread of its own), and once linked to the service, while
// "tq.features.user_account" is on, asks the adapter to refresh a stored
// token, or, with none stored, makes sure the service holds no sign-in.

#include <cstdint>
#include <memory>
#include <mutex>

#include "account/info_cache_server.h"
#include "account/info_store.h"
#include "base/logging/logger.h"
#include "config/store/config_item.h"

namespace app {

class ipc_endpoint_t;

class account_feature_t {
 public:
  static constexpr const char* key_feature = "tq.features.user_account";

  // Publishes the store for `user` at once.
  account_feature_t(config::config_provider_t* provider, std::uint32_t user);
  // Stops the publishing thread.
  ~account_feature_t();
  account_feature_t(const account_feature_t&) = delete;
  account_feature_t& operator=(const account_feature_t&) = delete;

  // The link the requests go on; before start.
  void set_endpoint(ipc_endpoint_t* endpoint);
  // Runs the check now and on every change of the feature switch.
  void start();
  void stop();

  account_info_store_t& store() { return *store_; }

 private:
  void check();
  bool feature_on();

  base::logger_t logger_;
  config::config_provider_t* provider_;
  base::auto_acquire_t<account_info_store_t> store_;
  std::unique_ptr<account_info_cache_server_t> server_;
  std::mutex lock_;
  ipc_endpoint_t* endpoint_ = nullptr;
  bool started_ = false;
  std::unique_ptr<config::config_item_t<base::string_t>> feature_;
};

}  // namespace app
