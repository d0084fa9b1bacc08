#pragma once
// One receiving apartment's channel as one process sees it (mailbox plus
// gateway event), and the channels of one inter-process apartment.

#include <map>
#include <memory>
#include <set>

#include "base/logging/logger.h"
#include "rpc/core/dispatcher.h"
#include "rpc/ipc/mailbox.h"
#include "rpc/kit/class_registry.h"

namespace quiver {

class ipc_channel_t : public base::acquirable_t {
 public:
  // The mailbox and event live among `home_uid`'s objects.
  ipc_channel_t(std::uint32_t flags, const rpc_address_t& receiver, i_object_factory_t* factory,
                std::uint32_t home_uid);
  ~ipc_channel_t() override;

  // resource_error when the gateway event cannot be opened.
  void open_as_owner(i_event_dispatcher_t* dispatcher, i_event_handler_t* handler);
  // rpc_e_disconnected when the receiver has no mailbox.
  void open_as_sender();
  void post(const base::auto_blob_t& bytes);
  bool receive(base::auto_blob_t& buffer);
  void signal();
  void close(bool discard);
  bool is_open() const { return open_; }
  const rpc_address_t& address() const { return address_; }
  rpc_mailbox_t& mailbox() { return mailbox_; }

 private:
  void open_gateway();

  base::logger_t logger_;
  rpc_address_t address_;
  std::uint32_t home_uid_;
  bool open_ = false;
  rpc_mailbox_t mailbox_;
  named_event_ref_t gateway_;
  dispatcher_ref_t dispatcher_;
  event_handler_ref_t handler_;
};
using ipc_channel_ref_t = base::auto_acquire_t<ipc_channel_t>;

class ipc_channel_table_t {
 public:
  // Every channel's objects live among `home_uid`'s.
  ipc_channel_table_t(std::uint32_t flags, const rpc_address_t& own, i_object_factory_t* factory,
                      i_event_dispatcher_t* dispatcher, i_event_handler_t* handler,
                      std::uint32_t home_uid);
  ~ipc_channel_table_t();

  ipc_channel_ref_t own_channel() const { return own_; }
  // Empty for a closed address; opens a sender channel on first use.
  ipc_channel_ref_t channel_for(const rpc_address_t& address);
  void forget(const rpc_address_t& address);
  void close_all();
  bool is_closed(const rpc_address_t& address) const { return closed_.count(address) != 0; }

 private:
  std::uint32_t flags_;
  std::uint32_t home_uid_;
  base::logger_t logger_;
  rpc_address_t own_address_;
  object_factory_ref_t factory_;
  ipc_channel_ref_t own_;
  std::map<rpc_address_t, ipc_channel_ref_t> channels_;
  std::set<rpc_address_t> closed_;
};

}  // namespace quiver
