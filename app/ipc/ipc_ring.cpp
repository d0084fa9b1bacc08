#include "app/ipc/ipc_ring.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace app {

namespace {

constexpr std::uint32_t closed_at = 0;
constexpr std::uint32_t taken_at = 4;
constexpr std::uint32_t put_at = 8;
constexpr std::uint32_t data_at = 12;

}  // namespace

std::uint32_t ipc_ring_t::peer_count(std::uint32_t offset) const {
  std::atomic_ref<std::uint32_t> count(*reinterpret_cast<std::uint32_t*>(bytes_ + offset));
  return count.load(std::memory_order_seq_cst);
}

void ipc_ring_t::publish(std::uint32_t offset, std::uint32_t value) {
  std::atomic_ref<std::uint32_t> count(*reinterpret_cast<std::uint32_t*>(bytes_ + offset));
  count.store(value, std::memory_order_seq_cst);
}

void ipc_ring_t::init() {
  publish(closed_at, 0);
  publish(taken_at, 0);
  publish(put_at, 0);
  own_ = 0;
}

bool ipc_ring_t::used(std::uint32_t& out) const {
  out = own_ - peer_count(taken_at);
  return out <= capacity;
}

bool ipc_ring_t::append(const void* bytes, std::uint32_t length, std::uint32_t& taken) {
  taken = 0;
  std::uint32_t in_use = 0;
  if (!used(in_use)) return false;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  // The reader's count is read again after each publish: the reader may
  // have freed room during the copy without seeing the ring full, and then
  // wakes nobody. Bounded: a round that does not end the loop takes bytes.
  while (taken < length && in_use < capacity) {
    const std::uint32_t n = std::min(length - taken, capacity - in_use);
    put(from + taken, n);
    taken += n;
    // A broken count ends the round; the next call reports it.
    if (!used(in_use)) break;
  }
  return true;
}

void ipc_ring_t::put(const std::uint8_t* from, std::uint32_t length) {
  const std::uint32_t at = own_ % capacity;
  const std::uint32_t first = std::min(length, capacity - at);
  if (first != 0) std::memcpy(bytes_ + data_at + at, from, first);
  if (length > first) std::memcpy(bytes_ + data_at, from + first, length - first);
  own_ += length;
  publish(put_at, own_);
}

bool ipc_ring_t::take(void* out, std::uint32_t length, std::uint32_t& taken, std::uint32_t& held,
                      bool& wake_writer) {
  taken = 0;
  held = 0;
  wake_writer = false;
  const std::uint32_t in_use = peer_count(put_at) - own_;
  if (in_use > capacity) return false;
  held = in_use;
  taken = std::min(length, in_use);
  const std::uint32_t at = own_ % capacity;
  const std::uint32_t first = std::min(taken, capacity - at);
  auto* into = static_cast<std::uint8_t*>(out);
  if (first != 0) std::memcpy(into, bytes_ + data_at + at, first);
  if (taken > first) std::memcpy(into + first, bytes_ + data_at, taken - first);
  const std::uint32_t before = own_;
  own_ += taken;
  publish(taken_at, own_);
  // The writer stops only on a ring it found full after publishing its
  // count, so this read, after ours, sees that count.
  wake_writer = taken != 0 && peer_count(put_at) - before >= capacity;
  return true;
}

void ipc_ring_t::set_closed() { publish(closed_at, 1); }

bool ipc_ring_t::closed() const { return peer_count(closed_at) != 0; }

}  // namespace app
