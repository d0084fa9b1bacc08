#pragma once
// What the configuration code needs of the relay connection and of the RPC
// runtime, as small interfaces. The relay client and the RPC framework
// implement them; until they exist, tests drive these parts with fakes and
// the stand-in runtime below.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/wire/config_packet.h"
#include "base/wire/packet.h"
#include "base/error/result.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace tqnet {

// Reply time of a configuration request.
constexpr uint32_t network_config_timeout_ms = 57500;

// Something the relay told its subscribers; kind 2 carries a packet.
struct server_notification_t {
  static constexpr int32_t kind_packet = 2;

  int32_t kind = 0;
  base::auto_acquire_t<packet_t> packet;
};

// From the main relay connection to a subscriber.
class server_notification_msg_t : public fiber::message_t<server_notification_msg_t> {
 public:
  static constexpr const char msg_name[] = "server_notification_msg_t";
  server_notification_msg_t() = default;
  explicit server_notification_msg_t(const server_notification_t& what) : notification(what) {}
  server_notification_t notification;
};

// From the main relay connection to the service once it has connected.
class connect_msg_t : public fiber::message_t<connect_msg_t> {
 public:
  static constexpr const char msg_name[] = "connect_msg_t";
};

// The main relay connection, as far as the configuration code uses it.
class i_main_relay_conn_t : public base::acquirable_t {
 public:
  // Packets of this type that the relay sends reach the actor as
  // server_notification_msg_t (kind 2).
  virtual void subscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) = 0;
  virtual void unsubscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) = 0;
  // Sends the request 0x3C01 naming the custom client id and every section
  // of `current` (id, state, substate; `current` may be empty) and waits on
  // the calling fiber up to network_config_timeout_ms. A configuration reply
  // becomes `out` and its result is returned; another reply type gives
  // result_protocol_error; quit, time-out and a closed connection give
  // their results.
  virtual result_t request_network_config(config_packet_ref_t& out,
                                          const const_config_packet_ref_t& current,
                                          const base::string_t& custom_client_id) = 0;
};
using main_relay_conn_ref_t = base::auto_acquire_t<i_main_relay_conn_t>;

}  // namespace tqnet

namespace quiver {

// Interface and object ids.
struct guid_t {
  uint64_t high = 0;
  uint64_t low = 0;

  friend bool operator==(const guid_t& a, const guid_t& b) {
    return a.high == b.high && a.low == b.low;
  }
  friend bool operator!=(const guid_t& a, const guid_t& b) { return !(a == b); }
};

// The first three operations of every RPC interface.
class i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x0000000000000000ull, 0xC000000000000046ull};

  // The object, acquired once more, when it offers the interface; else null.
  virtual i_unknown_t* query_interface(const guid_t& id) = 0;
  virtual uint32_t add_ref() const = 0;
  virtual uint32_t release() const = 0;

 protected:
  virtual ~i_unknown_t() = default;
};
using unknown_ref_t = base::auto_acquire_t<i_unknown_t>;

// The object's interface_t, held by its own reference; empty when it offers
// none.
template <class interface_t>
base::auto_acquire_t<interface_t> query(i_unknown_t* object) {
  if (object == nullptr) return {};
  i_unknown_t* found = object->query_interface(interface_t::interface_id);
  if (found == nullptr) return {};
  base::auto_acquire_t<interface_t> held(static_cast<interface_t*>(found));
  found->release();
  return held;
}

// Where components publish objects under ids.
class i_object_storage_t {
 public:
  virtual ~i_object_storage_t() = default;
  // False when an object is published under the id already.
  virtual bool publish(const guid_t& object_id, const guid_t& interface_id,
                       i_unknown_t* object) = 0;
  virtual bool withdraw(const guid_t& object_id) = 0;
  virtual unknown_ref_t find(const guid_t& object_id) = 0;
};

// The runtime of one thread or fiber.
class runtime_t : public base::acquirable_t {
 public:
  virtual i_object_storage_t* get_inproc_object_storage() = 0;
  virtual i_object_storage_t* get_interproc_object_storage() = 0;
};
using runtime_ref_t = base::auto_acquire_t<runtime_t>;

// The runtime open on the calling fiber, or else on the calling thread;
// empty when none is open.
runtime_ref_t get_runtime();

// Opens a runtime for the calling fiber (or thread, outside fibers) for its
// scope. The stand-in's storages are shared by the whole process; objects
// are found across runtimes as they are across the RPC framework's
// apartments.
class runtime_scope_t {
 public:
  runtime_scope_t();
  ~runtime_scope_t();
  runtime_scope_t(const runtime_scope_t&) = delete;
  runtime_scope_t& operator=(const runtime_scope_t&) = delete;

  const runtime_ref_t& runtime() const { return runtime_; }

 private:
  fiber::fiber_t* owner_;
  runtime_ref_t runtime_;
};

}  // namespace quiver
