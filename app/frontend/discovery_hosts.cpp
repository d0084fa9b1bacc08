#include "app/frontend/discovery_hosts.h"

#include <algorithm>
#include <memory>

#include "base/error/exception.h"

namespace app {

void discovery_hosts_t::add_locked(const discovery_host_t& host) {
  const auto same = std::find_if(
      entries_.begin(), entries_.end(),
      [&](const address_entry_ref_t& e) { return e->client_id() == host.client_id(); });
  if (same != entries_.end()) entries_.erase(same);
  entries_.insert(entries_.begin(),
                  std::make_shared<const address_entry_t>(address_entry_t::from_host(host)));
  std::sort(entries_.begin(), entries_.end(),
            [](const address_entry_ref_t& a, const address_entry_ref_t& b) {
              return a->client_id() < b->client_id();
            });
}

void discovery_hosts_t::add_host(const discovery_host_t& host) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  add_locked(host);
}

void discovery_hosts_t::add_hosts(const std::vector<discovery_host_t>& hosts) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const discovery_host_t& host : hosts) add_locked(host);
}

void discovery_hosts_t::clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  entries_.clear();
}

std::vector<address_entry_ref_t> discovery_hosts_t::snapshot() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return entries_;
}

address_entry_ref_t discovery_hosts_t::get(std::size_t index) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (index >= entries_.size()) throw base::invalid_argument_exception_t("index");
  return entries_[index];
}

std::size_t discovery_hosts_t::size() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return entries_.size();
}

}  // namespace app
