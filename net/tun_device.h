#pragma once
// The local end of the VPN between two peers: a TUN interface that hands
// every IP packet routed into it to the listener and writes the packets
// queued by the VPN feature, one per write event. Every read and write
// carries a 4-byte family header before the packet. The send queue is
// bounded; a write that would block keeps its packet, any other write
// failure drops it with a log line.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "base/sync/fd_waitable.h"

namespace fiber {
class scheduler_t;
}

namespace tqnet {

class tun_listener_t {
 public:
  virtual ~tun_listener_t() = default;
  // One IP packet, without the header.
  virtual void on_packet_received(const base::auto_blob_t& packet) = 0;
  // Always 1.
  virtual void on_device_error(std::int32_t code) = 0;
  virtual void on_packet_sent() = 0;
};

class tun_device_t {
 public:
  static constexpr std::uint32_t read_size = 0x5000;
  static constexpr std::uint32_t max_queued = 512;

  static bool is_supported() { return true; }
  static bool has_privileges();

  // On a fiber: its scheduler runs the descriptor callback.
  explicit tun_device_t(tun_listener_t* listener);
  ~tun_device_t();
  tun_device_t(const tun_device_t&) = delete;
  tun_device_t& operator=(const tun_device_t&) = delete;

  bool open();
  // Takes a descriptor that speaks the same framing (tests: a socket pair).
  void open_descriptor(std::int32_t fd, const base::string_t& name);
  // All three of one family; sets the addresses with the system tool.
  bool configure(const base::ip_address_t& local, const base::ip_address_t& peer,
                 const base::ip_address_t& netmask);
  // Brings the interface up.
  bool set_up();
  bool start();
  // Queues one packet; false when stopped or when the queue is full.
  bool send(const base::auto_blob_t& packet);
  void pause_reading();
  void resume_reading();
  bool is_available() const { return true; }
  void clear_queue();
  void close();

  const base::string_t& name() const { return name_; }
  std::int32_t descriptor() const { return fd_; }
  std::uint32_t event_mask() const { return mask_; }
  std::uint32_t queued() const { return queue_.count(); }
  bool is_started() const { return started_; }

 private:
  void set_events(std::uint32_t mask);
  void on_events(std::uint32_t flags);
  void read_packet();
  void write_packet();

  base::logger_t logger_;
  tun_listener_t* listener_;
  fiber::scheduler_t* scheduler_;
  base::string_t name_;
  bool started_ = false;
  bool reading_paused_ = false;
  bool ipv6_ = false;
  base::data::list_t<base::auto_blob_t> queue_;
  std::int32_t fd_ = -1;
  base::fd_waitable_t registration_;
  std::uint32_t mask_ = 0;
};

}  // namespace tqnet
