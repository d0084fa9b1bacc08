#pragma once
// A handler of one packet class, held by value in a handler-table slot. A
// concrete handler binds a receiver and one of its member functions to one
// packet class, and knows how to register that class's factory.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/wire/packet.h"
#include "base/wire/packet_registry.h"

namespace base::prot {

class packet_handler_t {
 public:
  // The most a handler may occupy in its slot.
  static constexpr std::size_t max_size = 64;

  virtual ~packet_handler_t() = default;
  // Copy-constructs this handler into `store` (max_size bytes).
  virtual void copy_into(void* store) const = 0;
  virtual uint32_t packet_id() const = 0;
  virtual void handle(const auto_acquire_t<tqnet::packet_t>& packet) = 0;
  // Stores the factory of the handled packet class in the registry.
  virtual void register_factory(packet_registry_t& registry) const = 0;
};

// One handler held in place, or none.
class packet_handler_slot_t {
 public:
  packet_handler_slot_t() = default;
  template <class handler_class_t>
  requires std::is_base_of_v<packet_handler_t, handler_class_t> packet_handler_slot_t(
      const handler_class_t& handler) {  // NOLINT: handlers pass as slots
    static_assert(sizeof(handler_class_t) <= packet_handler_t::max_size, "handler too large");
    static_assert(alignof(handler_class_t) <= alignof(std::max_align_t), "handler over-aligned");
    handler.copy_into(store_);
    present_ = true;
  }
  packet_handler_slot_t(const packet_handler_slot_t& other) { assign(other); }
  packet_handler_slot_t& operator=(const packet_handler_slot_t& other) {
    if (this != &other) {
      reset();
      assign(other);
    }
    return *this;
  }
  ~packet_handler_slot_t() { reset(); }

  bool empty() const { return !present_; }
  packet_handler_t* get() { return present_ ? handler() : nullptr; }
  const packet_handler_t* get() const { return present_ ? handler() : nullptr; }
  void reset() {
    if (!present_) return;
    present_ = false;
    handler()->~packet_handler_t();
  }

 private:
  void assign(const packet_handler_slot_t& other) {
    if (!other.present_) return;
    other.handler()->copy_into(store_);
    present_ = true;
  }
  packet_handler_t* handler() { return std::launder(reinterpret_cast<packet_handler_t*>(store_)); }
  const packet_handler_t* handler() const {
    return std::launder(reinterpret_cast<const packet_handler_t*>(store_));
  }

  alignas(std::max_align_t) unsigned char store_[packet_handler_t::max_size];
  bool present_ = false;
};

// Hands packets of `packet_class_t` to a member function of `receiver_t`. The
// packet class names its header word (`header_word`, id in the high byte) and
// is constructible from a data reader.
template <class packet_class_t, class receiver_t>
class member_packet_handler_t final : public packet_handler_t {
 public:
  using method_t = void (receiver_t::*)(const auto_acquire_t<packet_class_t>&);

  member_packet_handler_t(receiver_t* receiver, method_t method)
      : receiver_(receiver), method_(method) {}

  void copy_into(void* store) const override { ::new (store) member_packet_handler_t(*this); }
  uint32_t packet_id() const override { return packet_class_t::header_word >> 8; }
  void handle(const auto_acquire_t<tqnet::packet_t>& packet) override {
    // The registry may hold another class's factory for this id (the first
    // registration wins), so the class is checked rather than assumed.
    auto_acquire_t<packet_class_t> typed(dynamic_cast<packet_class_t*>(packet.get()));
    if (!typed) {
      logger_t("packet_handler")
          .error("packet id 0x%02x is not of the handled class",
                 packet ? packet->id() : packet_id());
      return;
    }
    (receiver_->*method_)(typed);
  }
  void register_factory(packet_registry_t& registry) const override {
    registry.add_factory(packet_id(), make_packet_factory<packet_class_t>());
  }

 private:
  receiver_t* receiver_;
  method_t method_;
};

}  // namespace base::prot
