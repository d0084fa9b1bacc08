#pragma once
// An application process's view of the Wake-on-LAN group list: it reads the
// list from "tq.wol.group_sync" as the process's provider sees it, asks the
// service to change it (0x4b kind 3) and hands the service's answers (0x4c)
// to its listeners. Only the service writes the setting.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "protocol/service/role_packets.h"

namespace app {

class ipc_endpoint_t;

class i_wol_group_listener_t {
 public:
  virtual ~i_wol_group_listener_t() = default;
  virtual void on_wol_group_reply(const wol_reply_packet_t& reply) = 0;
};

class wol_group_sync_t {
 public:
  static constexpr const char* key_group = "tq.wol.group_sync";
  // The relay keeps no more of a group than this.
  static constexpr std::size_t max_entries = 25;

  explicit wol_group_sync_t(config::config_provider_t* provider);
  wol_group_sync_t(const wol_group_sync_t&) = delete;
  wol_group_sync_t& operator=(const wol_group_sync_t&) = delete;

  // Once, with the process's link to the service, before the link starts:
  // the answers reach this object's listeners from then on. The link must
  // outlive every later call.
  void attach(ipc_endpoint_t* link);
  bool is_connected() const { return link_.load() != nullptr; }

  // Appends `id` and sends the list, unless the setting does not read or
  // already holds it. False when nothing was sent.
  bool add_entry(std::uint32_t id);
  // Sends the first `max_entries` of `ids`; false without a link or when
  // the link dropped the packet.
  bool send(std::vector<std::uint32_t> ids);
  bool contains(std::uint32_t id);
  // Empty when the setting does not read whole.
  std::vector<std::uint32_t> entries();

  void add_listener(i_wol_group_listener_t* listener);
  void remove_listener(i_wol_group_listener_t* listener);

  // The 0x4c handler; public for the link's handler slot.
  void on_reply(const base::auto_acquire_t<wol_reply_packet_t>& reply);

 private:
  bool read(std::vector<std::uint32_t>& ids);

  base::logger_t logger_;
  std::atomic<ipc_endpoint_t*> link_{nullptr};
  config::config_item_t<base::string_t> group_item_;
  std::mutex mutex_;
  std::vector<i_wol_group_listener_t*> listeners_;
};

}  // namespace app
