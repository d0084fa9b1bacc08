#pragma once
// Roster operations of one client link (0x1f): the relay requests made for
// it, the tables that pair their replies with the requests, the address-book
// batch (req_type 24) with its synchronisation answer, and invalid
// addresses, which never reach the relay. Everything is kept per link, so a
// client only ever hears about its own requests and one client's batch never
// replaces another's.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/logging/logger.h"
#include "net/packet_msg.h"
#include "protocol/service/roster_packets.h"

namespace app {

// The roster client over the relay connection (its relay packets belong to
// the address book).
class i_roster_client_t {
 public:
  virtual ~i_roster_client_t() = default;
  // The roster request of the packet's req_type; its request number, 0 when
  // nothing was sent.
  virtual std::uint32_t send_request(const roster_items_packet_t& request) = 0;
  // One change of a batch (2 add, 3 remove, 4 update); request number or 0.
  virtual std::uint32_t send_change(const roster_change_t& change) = 0;
  // The roster answer a relay reply (type 0x1c) carries; empty when it is none.
  virtual base::auto_acquire_t<roster_reply_packet_t> answer_of(
      const tqnet::packet_ref_t& reply) = 0;
};

inline constexpr std::uint32_t roster_sync_ms = 10000;
inline constexpr const char* invalid_address_text =
    "Failed to add address to address book (address invalid)";

// No alias, no client id and no other address.
bool is_invalid_address(const roster_item_t& item);

class roster_ops_t {
 public:
  using send_t = std::function<void(const roster_reply_packet_t&)>;

  roster_ops_t(i_roster_client_t* client, send_t send, base::logger_t& log)
      : client_(client), send_(std::move(send)), log_(log) {}

  enum class step_t { none, start_sync_timer, stop_sync_timer };

  // A 0x1f from the client.
  step_t on_request(const roster_items_packet_t& request);
  // The roster answer to request `number`.
  step_t on_answer(std::uint32_t number, const roster_reply_packet_t& answer);
  // The batch's answer (all changes done, or the timer expired); empties it.
  void send_sync();

  bool batch_pending() const { return !changes_.empty(); }

 private:
  struct change_t {
    roster_change_t change;
    std::uint32_t request = 0;
    std::uint8_t state = 0;  // 0 waiting, 1 done, 2 done without an id
    std::uint64_t item_id = 0;
  };

  void apply_batch(const std::vector<roster_change_t>& changes);
  bool complete_change(std::uint32_t number, const roster_reply_packet_t& answer);

  i_roster_client_t* client_;
  send_t send_;
  base::logger_t& log_;
  std::map<std::uint32_t, roster_items_packet_t> requests_;
  std::map<std::uint32_t, std::vector<roster_item_t>> invalid_items_;
  std::map<std::uint32_t, std::uint32_t> change_kinds_;
  std::vector<change_t> changes_;
};

}  // namespace app
