#include "app/ipc/ipc_role.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/service_packets.h"
#include "service/handler/message_handler_test_util.h"
#include "service/test_client/scenarios.h"

namespace app::test_client {

bool relay_stranger(const base::string_t& prefix, const std::vector<std::string>&) {
  return test::run_linked_client(prefix, true, ipc_role_frontend, [](test::service_link_t& link) {
    link.take<session_packet_67_t>();
    if (!test::say_hello(link)) return false;
    // Each one the machine's, not this user's.
    link.writer().send(service_packet_19_t(1, 4242));
    link.writer().send(roster_items_packet_t(1));
    link.writer().send(service_packet_31_t(0, 0, 0, base::auto_blob_t()));
    link.writer().send(service_packet_33_t(0, 0, 7));
    link.writer().send(service_packet_38_t(1, 0));
    link.writer().send(service_packet_37_t(1, std::vector<std::uint64_t>{1}));
    // Its own, answered after all of the above.
    link.writer().send(service_packet_66_t(11, 1));
    auto answer = link.next<session_packet_67_t>(20000);
    return answer && answer->value == 11u;
  });
}

}  // namespace app::test_client
