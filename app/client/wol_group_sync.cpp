#include "app/client/wol_group_sync.h"

#include <algorithm>

#include "app/client/guarded_packet_handler.h"
#include "app/client/wol_group_text.h"
#include "app/ipc/ipc_endpoint.h"
#include "config/store/config_location.h"

namespace app {

namespace {
constexpr std::uint8_t kind_set_group = 3;
}  // namespace

wol_group_sync_t::wol_group_sync_t(config::config_provider_t* provider)
    : logger_("wol_group_sync"), group_item_(provider, config::config_location_none, key_group) {}

void wol_group_sync_t::attach(ipc_endpoint_t* link) {
  if (link == nullptr) return;
  link->add_packet_handler(guarded_packet_handler_t<wol_reply_packet_t, wol_group_sync_t>(
      this, &wol_group_sync_t::on_reply));
  link_.store(link);
}

bool wol_group_sync_t::read(std::vector<std::uint32_t>& ids) {
  try {
    return read_wol_group_text(group_item_.get(), ids);
  } catch (const base::exception_t&) {
    return false;
  }
}

bool wol_group_sync_t::add_entry(std::uint32_t id) {
  std::vector<std::uint32_t> ids;
  if (!read(ids) || std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
  ids.push_back(id);
  return send(std::move(ids));
}

bool wol_group_sync_t::send(std::vector<std::uint32_t> ids) {
  if (ids.size() > max_entries) ids.resize(max_entries);
  ipc_endpoint_t* link = link_.load();
  if (link == nullptr) {
    logger_.error("No link to the service; the Wake-on-LAN group is not sent");
    return false;
  }
  return link->send(wol_request_packet_t(kind_set_group, {}, ids, 0, false));
}

bool wol_group_sync_t::contains(std::uint32_t id) {
  std::vector<std::uint32_t> ids;
  return read(ids) && std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<std::uint32_t> wol_group_sync_t::entries() {
  std::vector<std::uint32_t> ids;
  if (!read(ids)) ids.clear();
  return ids;
}

void wol_group_sync_t::add_listener(i_wol_group_listener_t* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void wol_group_sync_t::remove_listener(i_wol_group_listener_t* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void wol_group_sync_t::on_reply(const base::auto_acquire_t<wol_reply_packet_t>& reply) {
  base::string_t ids;
  for (const std::uint32_t id : reply->clients)
    ids = ids.empty() ? base::string_t::format("%u", id)
                      : base::string_t::format("%s, %u", ids.c_str(), id);
  logger_.info("The service answered the Wake-on-LAN group [%s]: %s", ids.c_str(),
               result_to_string(reply->result).c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  for (i_wol_group_listener_t* listener : listeners_) listener->on_wol_group_reply(*reply);
}

}  // namespace app
