#pragma once
// What the VPN feature needs of its tunnel device, so the negotiation can
// run over a fake in tests: open with both ends, write, pause and resume
// reading, stop. The device hands what it reads and its write completions
// to its listener on the session's fiber.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/memory/blob.h"
#include "base/net/ip_address.h"
#include "fiber/fiber.h"

namespace app {

class i_vpn_device_listener_t {
 public:
  virtual ~i_vpn_device_listener_t() = default;
  // One IP packet read from the device.
  virtual void on_device_packet(const base::auto_blob_t& packet) = 0;
  virtual void on_device_error(bool notify) = 0;
  // One queued packet went whole into the device.
  virtual void on_device_written() = 0;
};

class i_vpn_device_t {
 public:
  virtual ~i_vpn_device_t() = default;
  virtual bool supported() const = 0;
  // Running as root (logs when not).
  virtual bool privileged() const = 0;
  // Opens the device, gives it both ends and the netmask, brings it up and
  // starts reading; false when any step failed (the device is then closed).
  virtual bool open(const base::ip_address_t& local, const base::ip_address_t& remote,
                    const base::ip_address_t& netmask) = 0;
  virtual bool is_open() const = 0;
  // Queues one packet; false when closed or when the bounded queue is full.
  virtual bool write(const base::auto_blob_t& packet) = 0;
  virtual void pause_reading() = 0;
  virtual void resume_reading() = 0;
  // Drops the queue, stops watching and closes.
  virtual void stop() = 0;
  // Whether a fiber message is one of this device's events, which it then
  // passes to its listener.
  virtual bool take(const fiber::msg_ref_t&) { return false; }
};

using vpn_device_factory_t =
    std::function<std::unique_ptr<i_vpn_device_t>(i_vpn_device_listener_t& listener)>;

}  // namespace app
