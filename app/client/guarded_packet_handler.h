#pragma once
// A packet handler bound to one member function, like
// base::prot::member_packet_handler_t, that stops at its own boundary what
// the member throws: the packet is logged and dropped, and the link and the
// process go on.

#include <exception>

#include "base/logging/logger.h"
#include "base/wire/packet_handler.h"

namespace app {

template <class packet_class_t, class receiver_t>
class guarded_packet_handler_t final : public base::prot::packet_handler_t {
 public:
  using method_t = void (receiver_t::*)(const base::auto_acquire_t<packet_class_t>&);

  guarded_packet_handler_t(receiver_t* receiver, method_t method)
      : receiver_(receiver), method_(method) {}

  void copy_into(void* store) const override { ::new (store) guarded_packet_handler_t(*this); }
  std::uint32_t packet_id() const override { return packet_class_t::header_word >> 8; }
  void handle(const base::auto_acquire_t<tqnet::packet_t>& packet) override {
    base::auto_acquire_t<packet_class_t> typed(dynamic_cast<packet_class_t*>(packet.get()));
    if (!typed) {
      base::logger_t("packet_handler")
          .error("packet 0x%02x is not of the handled class", packet_id());
      return;
    }
    try {
      (receiver_->*method_)(typed);
    } catch (const std::exception& e) {
      base::logger_t("packet_handler")
          .error("packet 0x%02x dropped, its handler failed: %s", packet_id(), e.what());
    } catch (...) {
      base::logger_t("packet_handler")
          .error("packet 0x%02x dropped, its handler failed", packet_id());
    }
  }
  void register_factory(base::prot::packet_registry_t& registry) const override {
    registry.add_factory(packet_id(), base::prot::make_packet_factory<packet_class_t>());
  }

 private:
  receiver_t* receiver_;
  method_t method_;
};

}  // namespace app
