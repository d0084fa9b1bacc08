#pragma once
// What the frontend reports to the components above it: address-book
// (roster) answers, the open sessions of the account and LAN discovery.
// Listeners are plain pointers their registrants own; each is called with
// the lock of its list held and must not call back into that lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cmdline/cmd_args.h"
#include "base/error/result.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/service_packets.h"

namespace app {

// The address-book component's side of the roster answers, by req_type.
class i_roster_sink_t {
 public:
  virtual ~i_roster_sink_t() = default;
  virtual void on_rosters_received(const std::vector<roster_t>& rosters) = 0;   // 1
  virtual void on_roster_added(const roster_t& roster) = 0;                     // 2
  virtual void on_roster_deleted(const roster_reply_packet_t& reply) = 0;       // 3
  virtual void on_roster_updated(const roster_reply_packet_t& reply) = 0;       // 4
  virtual void on_items_received(const roster_reply_packet_t& reply) = 0;       // 5
  virtual void on_items_added(const std::vector<std::uint64_t>& ids) = 0;       // 6, 14
  virtual void on_items_deleted(const roster_reply_packet_t& reply) = 0;        // 7, 15
  virtual void on_item_updated(const roster_reply_packet_t& reply) = 0;         // 8
  virtual void on_tags_received(const roster_reply_packet_t& reply) = 0;        // 11
  virtual void on_tags_renamed(const roster_reply_packet_t& reply) = 0;         // 13, 20
  virtual void on_items_moved(const std::vector<std::uint64_t>& ids) = 0;       // 16
  virtual void on_items_tagged(const roster_reply_packet_t& reply) = 0;         // 17
  virtual void on_items_untagged(const roster_reply_packet_t& reply) = 0;       // 18
  virtual void on_tags_deleted(const roster_reply_packet_t& reply) = 0;         // 19
  virtual void on_batch_done(const std::vector<roster_change_t>& changes) = 0;  // 24
  // A server notification: these address books changed elsewhere.
  virtual void on_rosters_changed(const std::vector<std::uint64_t>& roster_ids) = 0;  // 0x37
};

// The address books the roster component holds, read under its own lock
// while a batch is built.
class i_roster_records_t {
 public:
  virtual ~i_roster_records_t() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // The current record of that id; false when it is not known.
  virtual bool find_roster(std::uint64_t id, roster_t& out) = 0;
};

// The open sessions of the signed-in account (0x32, 0x34).
class i_open_session_listener_t {
 public:
  virtual ~i_open_session_listener_t() = default;
  virtual void on_sessions_received(const result_t& result,
                                    const std::vector<service_peer_record_t>& sessions) = 0;
  virtual void on_result_received(const result_t& result) = 0;
};

// LAN discovery, called on the frontend's control thread only.
class i_discovery_listener_t {
 public:
  virtual ~i_discovery_listener_t() = default;
  virtual void on_host_received(const discovery_host_t& host) = 0;
  virtual void on_hosts_received(const std::vector<discovery_host_t>& hosts) = 0;
  virtual void on_state_changed(std::uint32_t state) = 0;
};

// The support-queue component: it talks to the service over the frontend's
// link once that is connected.
class ipc_endpoint_t;
class session_queue_frontend_t;
class i_support_queue_t {
 public:
  virtual ~i_support_queue_t() = default;
  virtual void connect(ipc_endpoint_t& endpoint) = 0;
  // The command line's command, run once the service's queue is ready.
  virtual void set_command(const session_queue_cmd_t& command) { (void)command; }
  // The model the support-queue windows show; null without one.
  virtual session_queue_frontend_t* model() { return nullptr; }
  // A frontend without windows: the component starts, and what changes
  // and every answer come as lines to `print`.
  virtual void start_console(std::function<void(const std::string&)> print) { (void)print; }
  // True when `line` is a support-queue command ("sq ..."); `error` is set
  // when it was refused.
  virtual bool console_line(std::string_view line, std::string& error) {
    (void)line;
    (void)error;
    return false;
  }
  // An outgoing session the queue opened runs (the service's session
  // number, the peer's client id), and it ended; `close_request` when the
  // user chose to close the request too.
  virtual void on_session_started(std::uint64_t session_id, std::uint64_t client_id) {
    (void)session_id;
    (void)client_id;
  }
  virtual void on_session_ended(std::uint64_t client_id, bool close_request) {
    (void)client_id;
    (void)close_request;
  }
};

}  // namespace app
