#include "relay/vconn/vconn_routing.h"

namespace tqnet {

fiber::fiber_ref_t vconn_routing_t::find_tag_receiver(std::uint16_t id) const {
  for (const tag_receiver_t& entry : tag_receivers_)
    if (entry.id == id) return entry.fiber;
  return fiber::fiber_ref_t();
}

fiber::fiber_ref_t& vconn_routing_t::set_tag_receiver(std::uint16_t id,
                                                      const fiber::fiber_ref_t& fiber) {
  for (tag_receiver_t& entry : tag_receivers_) {
    if (entry.id == id) {
      entry.fiber = fiber;
      return entry.fiber;
    }
  }
  tag_receiver_t entry;
  entry.id = id;
  entry.fiber = fiber;
  tag_receivers_.push_back(entry);
  return tag_receivers_.back().fiber;
}

void vconn_routing_t::remove_tag_receiver(std::uint16_t id) {
  for (auto it = tag_receivers_.begin(); it != tag_receivers_.end(); ++it) {
    if (it->id == id) {
      tag_receivers_.erase(it);
      return;
    }
  }
}

void vconn_routing_t::request_cleanup() {
  if (cleanup_fiber_) fiber::post(cleanup_fiber_.get(), fiber::msg_ref_t(new force_cleanup_msg_t));
}

std::uint16_t vconn_routing_t::claim_tag() {
  std::uint16_t candidate = next_id_ >= first_id ? next_id_ : first_id;
  // At most one pass over the id space: a full table cannot spin for ever.
  for (std::uint32_t tries = 0; tries < 0x10000; ++tries) {
    next_id_ = static_cast<std::uint16_t>(candidate + 1);
    if (!find_tag_receiver(candidate)) break;
    candidate = static_cast<std::uint16_t>(candidate + 1);
    if (candidate < first_id) candidate = first_id;
  }
  set_tag_receiver(candidate, fiber::fiber_ref_t(fiber::current()));
  return candidate;
}

bool vconn_routing_t::claim_listener() {
  if (incoming_listener_) return false;
  incoming_listener_ = fiber::current();
  return true;
}

}  // namespace tqnet
