#include "relay/vconn/vconn_routing.h"

namespace tqnet {

fiber::fiber_ref_t vconn_routing_t::find_tag_receiver(std::uint16_t id) const {
  const auto found = tag_receivers_.find(id);
  return found != tag_receivers_.end() ? found->second : fiber::fiber_ref_t();
}

fiber::fiber_ref_t& vconn_routing_t::set_tag_receiver(std::uint16_t id,
                                                      const fiber::fiber_ref_t& fiber) {
  fiber::fiber_ref_t& stored = tag_receivers_[id];
  stored = fiber;
  return stored;
}

void vconn_routing_t::remove_tag_receiver(std::uint16_t id) { tag_receivers_.erase(id); }

void vconn_routing_t::request_cleanup() {
  if (cleanup_fiber_) fiber::post(cleanup_fiber_.get(), fiber::msg_ref_t(new force_cleanup_msg_t));
}

std::uint16_t vconn_routing_t::claim_tag() {
  std::uint16_t candidate = next_id_ >= first_id ? next_id_ : first_id;
  // At most one pass over the id space: a full table cannot spin for ever,
  // and an id still held is never handed to a second fiber (its frames and
  // close notices would reach the wrong connection).
  for (std::uint32_t tries = 0; tries < 0x10000u - first_id; ++tries) {
    next_id_ = static_cast<std::uint16_t>(candidate + 1);
    if (!find_tag_receiver(candidate)) {
      set_tag_receiver(candidate, fiber::fiber_ref_t(fiber::current()));
      return candidate;
    }
    candidate = static_cast<std::uint16_t>(candidate + 1);
    if (candidate < first_id) candidate = first_id;
  }
  return no_id;
}

bool vconn_routing_t::claim_listener() {
  if (incoming_listener_) return false;
  incoming_listener_ = fiber::current();
  return true;
}

}  // namespace tqnet
