#pragma once
// The LAN discovery engine of the service: while it runs, its "discovery"
// fiber owns a UDP socket in the multicast group, announces this machine in
// a short burst to every port of the range, answers announcements that ask
// for one (to the group, never to a datagram's source, which anyone may
// name), keeps every host it heard and reports changes to its owner fiber.
// A message it opened before, or stamped outside its clock's window, is
// dropped: a captured datagram sent again brings no host back.
// Everything runs on the scheduler thread; nothing here locks.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/address/net_address.h"
#include "net/lan_fragments.h"
#include "netservices/discovery/discovery_replay_guard.h"
#include "protocol/service/discovery_records.h"

namespace tqnet {
class udp_socket_t;
}

namespace app {

class discovery_seal_t;

// The engine's fixed delays and bounds; tests shorten them.
struct discovery_timing_t {
  // A failed open is retried this often until the count reaches the limit,
  // then at the slow interval up to the slow limit.
  std::uint32_t retry_ms = 1000;
  std::uint32_t retry_limit = 5;
  std::uint32_t slow_retry_ms = 60000;
  std::uint32_t slow_retry_limit = 100000;
  // The first report of buffered changes after a start.
  std::uint32_t first_report_ms = 3000;
  // At most `rate_limit` complete messages are opened per window.
  std::uint32_t rate_window_ms = 500;
  std::uint32_t rate_limit = 200;
  // Announcements are stamped with the wall clock (milliseconds since the
  // epoch; empty: the system's) and taken only within this window of it,
  // each once: the usual bound on clock skew between hosts of one network.
  std::uint32_t replay_window_ms = 300000;
  std::function<std::int64_t()> wall_clock_ms;
};

class discovery_engine_t {
 public:
  enum state_t : std::uint32_t { running = 0, stopped = 1, starting = 2 };
  static constexpr std::uint32_t fragment_size = 8192;
  static constexpr std::uint16_t default_group_port = 50001;

  class status_changed_msg_t : public fiber::message_t<status_changed_msg_t> {
   public:
    static constexpr const char msg_name[] = "discovery_status_msg_t";
    explicit status_changed_msg_t(std::uint32_t value) : state(value) {}
    FIBER_MSG_FIELDS(state)
    std::uint32_t state;
  };
  class host_updated_msg_t : public fiber::message_t<host_updated_msg_t> {
   public:
    static constexpr const char msg_name[] = "discovery_host_msg_t";
    explicit host_updated_msg_t(const discovery_host_t& value) : host(value) {}
    FIBER_MSG_FIELDS(host)
    discovery_host_t host;
  };
  class list_updated_msg_t : public fiber::message_t<list_updated_msg_t> {
   public:
    static constexpr const char msg_name[] = "discovery_list_msg_t";
    explicit list_updated_msg_t(const discovery_host_list_t& value) : hosts(value) {}
    FIBER_MSG_FIELDS(hosts)
    discovery_host_list_t hosts;
  };

  // `owner` gets the messages above; may be empty.
  explicit discovery_engine_t(const fiber::fiber_ref_t& owner, discovery_timing_t timing = {});
  // Stops a running worker first (on a fiber of the scheduler).
  virtual ~discovery_engine_t();
  discovery_engine_t(const discovery_engine_t&) = delete;
  discovery_engine_t& operator=(const discovery_engine_t&) = delete;

  std::uint32_t state() const { return state_; }
  const discovery_host_list_t& hosts() const { return hosts_; }
  const discovery_announce_t& own() const { return own_; }

  void set_network_id(const base::string_t& network_id) { own_.network_id = network_id; }
  // Both announce the change at once while running.
  void set_hidden(bool hidden);
  void set_own_host(const discovery_host_t& host);
  // IP address and first port of the group.
  void set_group(const tqnet::net_address_t& group) { group_ = group; }
  const tqnet::net_address_t& group() const { return group_; }

  std::uint32_t repeat_interval() const { return repeat_interval_ms_; }
  void set_repeat_interval(std::uint32_t ms) { repeat_interval_ms_ = ms; }
  std::uint32_t repeat_limit() const { return repeat_limit_; }
  void set_repeat_limit(std::uint32_t limit) { repeat_limit_ = limit; }
  std::uint32_t buffer_interval() const { return buffer_interval_ms_; }
  void set_buffer_interval(std::uint32_t ms) { buffer_interval_ms_ = ms; }
  std::uint16_t port_range() const { return port_range_; }
  void set_port_range(std::uint16_t range) { port_range_ = range; }
  void set_verbose(bool on) { trace_.set_enabled(on); }
  const base::string_t& key_text() const { return key_text_; }
  // The key is derived here, once per text; it is never logged.
  void set_key_text(const base::string_t& text);

  // Spawns the worker when stopped; it reports starting, then running once
  // its socket is bound and the first announcement went out.
  void start();
  // Ends the worker and waits for it (caller on a fiber); the hosts go.
  void stop();

  // The port the socket is bound to; 0 while not running.
  std::uint16_t bound_port() const { return own_.port; }

 private:
  class announce_msg_t;
  void worker_body();
  bool open();
  void set_state(std::uint32_t state);
  void announce_to_range();
  void send_record(const tqnet::net_address_t& to);
  void on_message(const base::auto_blob_t& message, const tqnet::net_address_t& from);
  void process(const base::auto_blob_t& payload, const tqnet::net_address_t& from);
  void report(const fiber::msg_ref_t& msg);
  std::int64_t wall_ms() const;

  fiber::fiber_ref_t owner_;
  discovery_timing_t timing_;
  base::logger_t log_;
  base::logger_t trace_;
  std::uint32_t state_ = stopped;
  discovery_host_list_t hosts_;
  discovery_host_list_t pending_;
  discovery_announce_t own_;
  fiber::fiber_ref_t worker_;
  std::unique_ptr<tqnet::udp_socket_t> socket_;
  base::string_t key_text_;
  std::unique_ptr<discovery_seal_t> seal_;
  tqnet::net_address_t group_;
  std::uint32_t repeat_interval_ms_ = 1000;
  std::uint32_t repeat_limit_ = 10;
  std::uint32_t buffer_interval_ms_ = 15000;
  std::uint16_t port_range_ = 2;
  std::uint16_t first_port_ = 0;
  std::uint16_t last_port_ = 0;
  std::uint64_t message_count_ = 0;
  tqnet::fragment_reassembler_t fragments_;
  // Kept across runs: a stop and start forget the hosts, not the messages.
  discovery_replay_guard_t replays_;
};

}  // namespace app
