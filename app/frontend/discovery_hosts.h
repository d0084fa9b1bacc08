#pragma once
// The hosts LAN discovery found, as the frontend last heard of them: one
// entry per client id, sorted by client id, guarded by the list's own
// mutex. Entries are shared, so a copy handed out stays valid after the
// list changes.

#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/service/discovery_packets.h"

namespace app {

class discovery_hosts_t {
 public:
  static constexpr std::size_t initial_capacity = 5;

  discovery_hosts_t() { hosts_.reserve(initial_capacity); }

  // An entry of the same client id is replaced.
  void add_or_update(const discovery_host_t& host);
  // Every host under one hold of the lock.
  void add_all(const std::vector<discovery_host_t>& hosts);
  void clear();
  std::vector<discovery_host_ref_t> copy() const;
  std::size_t size() const;

 private:
  void add_locked(const discovery_host_t& host);

  mutable std::mutex lock_;
  std::vector<discovery_host_ref_t> hosts_;
};

}  // namespace app
