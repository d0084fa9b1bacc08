#pragma once
// The two routing tables of the connection manager that every packet
// connection consults: which fiber owns each local virtual-connection id
// (the tag of its raw frames), and the one fiber that takes incoming
// virtual connections. The manager derives from this class; the scopes
// claim entries for the current fiber for as long as they live.

#include <cstdint>
#include <map>

#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace tqnet {

class vconn_routing_t {
 public:
  // Asks the manager's actor to run its clean-up.
  class force_cleanup_msg_t : public fiber::message_t<force_cleanup_msg_t> {
   public:
    static constexpr const char msg_name[] = "force_cleanup_msg_t";
  };

  // Ids below this are never handed out.
  static constexpr std::uint16_t first_id = 10;
  // What a claim gets when every id is held.
  static constexpr std::uint16_t no_id = 0;

  vconn_routing_t() = default;
  virtual ~vconn_routing_t() = default;
  vconn_routing_t(const vconn_routing_t&) = delete;
  vconn_routing_t& operator=(const vconn_routing_t&) = delete;

  fiber::fiber_ref_t incoming_listener() const { return incoming_listener_; }
  fiber::fiber_ref_t find_tag_receiver(std::uint16_t id) const;
  // Replaces the fiber of an existing entry, or appends one.
  fiber::fiber_ref_t& set_tag_receiver(std::uint16_t id, const fiber::fiber_ref_t& fiber);
  void remove_tag_receiver(std::uint16_t id);
  // Nothing while the manager has no actor fiber.
  void request_cleanup();
  // On a relay link's actor: this client's open to `peer_id` and that
  // peer's open to this client crossed, each written before the answer to
  // the other, so both ends dialled and both see the same. Nothing here.
  virtual void on_crossed_opens(std::uint32_t peer_id) { (void)peer_id; }

  // The next free id from the search position, for the current fiber;
  // no_id when every id is held (a held id is never taken over).
  std::uint16_t claim_tag();
  bool claim_listener();
  void release_listener() { incoming_listener_.reset(); }

 protected:
  // The fiber that runs the clean-up (the manager's actor).
  void set_cleanup_fiber(const fiber::fiber_ref_t& fiber) { cleanup_fiber_ = fiber; }
  // Where the next search starts (tests reach the wrap without 65000 claims).
  void set_next_id(std::uint16_t id) { next_id_ = id; }

 private:
  fiber::fiber_ref_t incoming_listener_;
  std::map<std::uint16_t, fiber::fiber_ref_t> tag_receivers_;
  std::uint16_t next_id_ = 0;
  fiber::fiber_ref_t cleanup_fiber_;
};

// Holds one local virtual-connection id for the current fiber.
class tag_scope_t {
 public:
  explicit tag_scope_t(vconn_routing_t* manager) : manager_(manager), tag_(manager->claim_tag()) {}
  ~tag_scope_t() {
    if (tag_ != vconn_routing_t::no_id) manager_->remove_tag_receiver(tag_);
  }
  tag_scope_t(const tag_scope_t&) = delete;
  tag_scope_t& operator=(const tag_scope_t&) = delete;
  std::uint16_t tag() const { return tag_; }

 private:
  vconn_routing_t* manager_;
  std::uint16_t tag_;
};

// Makes the current fiber the incoming listener when the slot is free.
class listener_scope_t {
 public:
  explicit listener_scope_t(vconn_routing_t* manager)
      : manager_(manager), claimed_(manager->claim_listener()) {}
  ~listener_scope_t() {
    if (claimed_) manager_->release_listener();
  }
  listener_scope_t(const listener_scope_t&) = delete;
  listener_scope_t& operator=(const listener_scope_t&) = delete;
  bool claimed() const { return claimed_; }

 private:
  vconn_routing_t* manager_;
  bool claimed_;
};

}  // namespace tqnet
