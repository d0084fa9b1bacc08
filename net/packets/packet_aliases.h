#pragma once
// Other names under which the relay client knows some network packet
// classes; each is the same class.

#include "net/packets/config_request.h"
#include "net/packets/peer_packets.h"
#include "net/packets/relay_replies.h"
#include "net/packets/relay_requests.h"
#include "net/packets/relay_session_packets.h"

namespace tqnet {

using packet_02_t = relay_accept_t;
using packet_03_t = relay_refuse_t;
using packet_06_t = peer_info_request_t;
using packet_07_t = peer_info_reply_t;
using vconn_open_packet_t = connect_request_t;
using vconn_open_reply_packet_t = connect_reply_t;
using vconn_request_packet_t = connect_offer_t;
using vconn_accept_packet_t = punch_reply_t;
using punch_select_packet_t = packet_0c_t;
using vconn_close_packet_t = packet_0d_t;
using vconn_closed_packet_t = packet_0e_t;
using echo_packet_t = packet_11_t;
using packet_18_t = wake_request_t;
using packet_19_t = wake_reply_t;
using packet_1d_t = id_list_request_t;
using packet_1e_t = id_list_reply_t;
using packet_1f_t = update_request_t;
using packet_20_t = update_reply_t;
using packet_21_t = version_query_t;
using packet_22_t = version_reply_t;
using vconn_keepalive_packet_t = packet_29_t;
using packet_2c_t = value_request_t;
using packet_2d_t = value_reply_t;
using packet_3c_t = config_request_t;

}  // namespace tqnet
