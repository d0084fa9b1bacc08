#include "app/frontend/discovery_hosts.h"

#include <algorithm>
#include <memory>

namespace app {

void discovery_hosts_t::add_locked(const discovery_host_t& host) {
  auto entry = std::make_shared<const discovery_host_t>(host);
  const auto same = std::find_if(hosts_.begin(), hosts_.end(), [&](const discovery_host_ref_t& e) {
    return e->client_id() == host.client_id();
  });
  if (same != hosts_.end()) {
    *same = std::move(entry);
  } else {
    hosts_.push_back(std::move(entry));
  }
  std::stable_sort(hosts_.begin(), hosts_.end(),
                   [](const discovery_host_ref_t& a, const discovery_host_ref_t& b) {
                     return a->client_id() < b->client_id();
                   });
}

void discovery_hosts_t::add_or_update(const discovery_host_t& host) {
  std::lock_guard<std::mutex> guard(lock_);
  add_locked(host);
}

void discovery_hosts_t::add_all(const std::vector<discovery_host_t>& hosts) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const discovery_host_t& host : hosts) add_locked(host);
}

void discovery_hosts_t::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  hosts_.clear();
}

std::vector<discovery_host_ref_t> discovery_hosts_t::copy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hosts_;
}

std::size_t discovery_hosts_t::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hosts_.size();
}

}  // namespace app
