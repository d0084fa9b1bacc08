#include "app/client/account_feature.h"

#include "app/ipc/ipc_endpoint.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "protocol/service/account_packets.h"

namespace app {

namespace {

constexpr std::uint8_t kind_logout = 4;
constexpr std::uint8_t kind_refresh_token = 12;

}  // namespace

account_feature_t::account_feature_t(config::config_provider_t* provider, std::uint32_t user)
    : logger_("account_feature"),
      provider_(provider),
      store_(new account_info_store_t(provider, nullptr)),
      server_(std::make_unique<account_info_cache_server_t>(store_.get(), user)) {}

account_feature_t::~account_feature_t() {
  stop();
  server_.reset();
  store_.reset();
}

void account_feature_t::set_endpoint(ipc_endpoint_t* endpoint) {
  std::lock_guard<std::mutex> guard(lock_);
  endpoint_ = endpoint;
}

bool account_feature_t::feature_on() {
  base::string_t text;
  if (provider_ == nullptr || !provider_->get(key_feature, text)) return false;
  bool on = false;
  return base::try_string_to_bool(text, on) && on;
}

void account_feature_t::start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_) return;
    started_ = true;
  }
  feature_ = std::make_unique<config::config_item_t<base::string_t>>(
      provider_, config::config_location_none, key_feature,
      config::config_callback_t(this, &account_feature_t::check));
  check();
}

void account_feature_t::stop() {
  feature_.reset();
  std::lock_guard<std::mutex> guard(lock_);
  started_ = false;
}

void account_feature_t::check() {
  if (!feature_on()) return;
  const base::auto_blob_t token = store_->get_account_info().token;
  account_request_packet_t request(token.size() != 0 ? kind_refresh_token : kind_logout);
  if (token.size() == 0) logger_.info("No account token is stored: the service holds no sign-in");
  std::lock_guard<std::mutex> guard(lock_);
  if (endpoint_ != nullptr) endpoint_->send(request);
}

}  // namespace app
