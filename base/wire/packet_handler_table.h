#pragma once
// Hands each packet to the one handler registered for its id. Filled and
// used by the thread that owns the endpoint (no lock).

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/wire/packet.h"
#include "base/wire/packet_handler.h"

namespace base::prot {

class packet_handler_table_t {
 public:
  static constexpr uint32_t slot_count = 256;

  packet_handler_table_t();
  ~packet_handler_table_t();
  packet_handler_table_t(const packet_handler_table_t&) = delete;
  packet_handler_table_t& operator=(const packet_handler_table_t&) = delete;

  // A second handler for one id is a programming error: logged at level
  // explode, which ends the process.
  void set_handler(const packet_handler_slot_t& handler);
  void remove_handler(const packet_handler_t& handler);
  bool has_handler(uint32_t id) const { return id < slot_count && !slots_[id].empty(); }

  // Calls the handler of the packet's id on this thread; a packet without
  // handler is logged and dropped.
  void dispatch(const auto_acquire_t<tqnet::packet_t>& packet);

 private:
  logger_t logger_;
  packet_handler_slot_t slots_[slot_count];
};

}  // namespace base::prot
