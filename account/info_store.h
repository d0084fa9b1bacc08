#pragma once
// A user's account record and the method and provider lists in "user.conf",
// read at construction and again on each change the configuration store
// reports, written through the configuration; a listener hears each change
// after the store has read it. Every operation may come from any thread.
//
// The record holds the login token: it is written only at the user's
// location ("user.conf", owner-only in an owner-only folder) and never
// logged.

#include <mutex>

#include "account/interfaces.h"
#include "base/logging/logger.h"
#include "config/store/config_blob_store.h"
#include "config/store/config_item.h"

namespace app {

class account_info_store_listener_t {
 public:
  virtual ~account_info_store_listener_t() = default;
  virtual void on_account_info_changed() = 0;
  virtual void on_auth_methods_changed() = 0;
  virtual void on_oauth_providers_changed() = 0;
};

class account_info_store_t final
    : public quiver::counted_object_t<account::i_account_info_cache_t> {
 public:
  static constexpr const char info_key[] = "tq.account.info";
  static constexpr const char methods_key[] = "tq.account.auth_methods";
  static constexpr const char providers_key[] = "tq.account.oauth_provider";

  // `listener` (may be null) outlives the store.
  account_info_store_t(config::config_provider_t* provider,
                       account_info_store_listener_t* listener);
  ~account_info_store_t() override;

  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override;

  // The empty record while "tq.tqnet.relay.type" is 1.
  account::account_info_t get_account_info() override;
  // Written; the record follows once the configuration reports the change.
  void set_account_info(const account::account_info_t& info) override;
  account::auth_methods_t get_auth_methods() override;
  void set_auth_methods(const account::auth_methods_t& methods) override;
  account::oauth_providers_t get_oauth_providers() override;
  void set_oauth_providers(const account::oauth_providers_t& providers) override;

 private:
  base::string_t read_text(const char* key);
  void write_text(const char* key, const base::string_t& text);
  void read_info();
  void read_methods();
  void read_providers();
  void info_changed();
  void methods_changed();
  void providers_changed();

  base::logger_t logger_;
  config::config_provider_t* provider_;
  account_info_store_listener_t* listener_;
  config::config_blob_store_t blob_;
  std::recursive_mutex lock_;
  account::account_info_t info_;
  account::auth_methods_t methods_;
  account::oauth_providers_t providers_;
  // Last: their callbacks may come as soon as they exist.
  config::config_item_t<base::string_t> info_item_;
  config::config_item_t<base::string_t> methods_item_;
  config::config_item_t<base::string_t> providers_item_;
};

}  // namespace app
