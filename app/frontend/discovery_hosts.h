#pragma once
// The machines LAN discovery found, as the frontend last heard of them: one
// address entry per client id, sorted by client id, under a recursive lock
// that readers hold across a snapshot and their use of it. Entries are
// shared, so one handed out stays valid after the list changes.

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/frontend/address_entry.h"
#include "protocol/service/discovery_records.h"

namespace app {

class discovery_hosts_t {
 public:
  static constexpr std::size_t initial_capacity = 5;

  discovery_hosts_t() { entries_.reserve(initial_capacity); }

  // An entry of the same client id is replaced.
  void add_host(const discovery_host_t& host);
  // Every host in order under one hold of the lock.
  void add_hosts(const std::vector<discovery_host_t>& hosts);
  void clear();

  // For readers: hold the lock across snapshot() and the use of its entries.
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  std::vector<address_entry_ref_t> snapshot() const;
  // Throws base::invalid_argument_exception_t("index") past the count.
  address_entry_ref_t get(std::size_t index) const;
  std::size_t size() const;

 private:
  void add_locked(const discovery_host_t& host);

  mutable std::recursive_mutex lock_;
  std::vector<address_entry_ref_t> entries_;
};

}  // namespace app
