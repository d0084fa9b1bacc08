#pragma once
// The discovered hosts for the Wake-on-LAN service: every list the
// discovery reports goes on to it, and while "tq.wol.auto_add" reads 1 a
// change of that setting hands it the discovery's current list again.
// Main fiber only, as the setting's callbacks are.

#include <cstdint>
#include <functional>

#include "config/store/config_item.h"
#include "fiber/msg.h"
#include "protocol/service/discovery_records.h"
#include "service/core/wol_host.h"

namespace app {

class wol_list_feed_t {
 public:
  static constexpr const char* key_auto_add = "tq.wol.auto_add";

  // Each is asked at the time of use: null while there is no Wake-on-LAN
  // service, or no discovery.
  using wol_t = std::function<i_wol_host_t*()>;
  using hosts_t = std::function<const discovery_host_list_t*()>;

  wol_list_feed_t(config::config_provider_t* provider, wol_t wol, hosts_t hosts);
  wol_list_feed_t(const wol_list_feed_t&) = delete;
  wol_list_feed_t& operator=(const wol_list_feed_t&) = delete;

  // The discovery's list message itself.
  void on_list_updated(const fiber::msg_ref_t& msg);

 private:
  void on_auto_add_changed();

  wol_t wol_;
  hosts_t hosts_;
  config::config_item_t<std::uint32_t> auto_add_;
};

}  // namespace app
