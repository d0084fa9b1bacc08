#pragma once
// The roster requests a scripted service recorded and the answers it
// sends, for the tests of the address book over the frontend's component.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/frontend/frontend_test_util.h"
#include "base/error/result_codes.h"
#include "protocol/service/roster_packets.h"

namespace ui::test {

inline app::roster_reply_packet_t roster_reply(std::uint8_t req_type) {
  app::roster_reply_packet_t packet(req_type);
  packet.result = result_t::from_result_code(result_success);
  return packet;
}

// The roster requests the service received so far.
inline std::vector<app::roster_items_packet_t*> roster_requests(
    app::test::scripted_service_t& service) {
  std::vector<app::roster_items_packet_t*> all;
  for (const auto& packet : service.end.received())
    if (auto* r = dynamic_cast<app::roster_items_packet_t*>(packet.get())) all.push_back(r);
  return all;
}

// Those of one kind.
inline std::size_t roster_request_count(app::test::scripted_service_t& service,
                                        std::uint8_t req_type) {
  std::size_t n = 0;
  for (app::roster_items_packet_t* r : roster_requests(service)) n += r->req_type == req_type;
  return n;
}

}  // namespace ui::test
