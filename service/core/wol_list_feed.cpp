#include "service/core/wol_list_feed.h"

#include "config/store/config_location.h"
#include "netservices/discovery/discovery_engine.h"

namespace app {

wol_list_feed_t::wol_list_feed_t(config::config_provider_t* provider, wol_t wol, hosts_t hosts)
    : wol_(std::move(wol)),
      hosts_(std::move(hosts)),
      auto_add_(provider, config::config_location_system, key_auto_add,
                config::config_callback_t(this, &wol_list_feed_t::on_auto_add_changed)) {}

void wol_list_feed_t::on_list_updated(const fiber::msg_ref_t& msg) {
  if (i_wol_host_t* wol = wol_()) wol->post(msg);
}

void wol_list_feed_t::on_auto_add_changed() {
  std::uint32_t value = 0;
  try {
    value = auto_add_.get();
  } catch (const base::exception_t&) {
    return;  // logged by the item
  }
  if (value != 1) return;
  i_wol_host_t* wol = wol_();
  const discovery_host_list_t* hosts = hosts_();
  if (wol == nullptr || hosts == nullptr) return;
  wol->post(fiber::msg_ref_t(new discovery_engine_t::list_updated_msg_t(*hosts)));
}

}  // namespace app
