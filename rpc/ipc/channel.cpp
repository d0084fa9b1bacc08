/*
 * Carries messages between processes through a mailbox, with a named gateway event to wake the
 * receiver. The owner of an address creates the mailbox and has its dispatcher watch the event;
 * senders open both, and post() writes before it signals. The table keeps one channel per address,
 * opens sender channels on first use and refuses addresses that were forgotten.
 */
#include "rpc/ipc/channel.h"

#include "rpc/core/event.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"

namespace quiver {

ipc_channel_t::ipc_channel_t(std::uint32_t flags, const rpc_address_t& receiver,
                             i_object_factory_t* factory, std::uint32_t home_uid)
    : logger_("ipc_channel"),
      address_(receiver),
      home_uid_(home_uid),
      mailbox_(flags, receiver, get_ipc_scope(), home_uid) {
  if (factory)
    gateway_ = query<i_named_event_t>(factory->create_object(i_named_event_t::interface_id).get());
  // Reached with a null factory as well as with one that makes no named event.
  if (!gateway_) throw except_t(rc::resource_error);
}

ipc_channel_t::~ipc_channel_t() {
  try {
    close(false);
  } catch (const except_t&) {
  }
}

void ipc_channel_t::open_gateway() {
  // The event lives in the user's private directory, under the namespace.
  const base::string_t name =
      base::string_t::format("%s_%s", ipc_namespace(get_ipc_scope()).c_str(),
                             ipc_address_name("qipcgwevt", address_).c_str());
  if (!gateway_->open_among(name, home_uid_)) {
    logger_.error("cannot open gateway event %s", name.c_str());
    throw except_t(rc::resource_error);
  }
}

void ipc_channel_t::open_as_owner(i_event_dispatcher_t* dispatcher, i_event_handler_t* handler) {
  open_gateway();
  dispatcher_ = dispatcher;
  handler_ = handler;
  if (dispatcher_) {
    dispatcher_->add_event(gateway_.get());
    dispatcher_->subscribe(gateway_.get(), handler_.get());
  }
  mailbox_.create();
  // Set last, so after a failed step post(), receive() and signal() do nothing.
  open_ = true;
}

void ipc_channel_t::open_as_sender() {
  open_gateway();
  mailbox_.open();
  open_ = true;
}

void ipc_channel_t::post(const base::auto_blob_t& bytes) {
  if (!open_) return;
  // Written before the signal, so a receiver that wakes finds the message.
  mailbox_.write(bytes);
  gateway_->signal();
}

bool ipc_channel_t::receive(base::auto_blob_t& buffer) { return open_ && mailbox_.read(buffer); }

void ipc_channel_t::signal() {
  if (open_) gateway_->signal();
}

void ipc_channel_t::close(bool discard) {
  open_ = false;
  mailbox_.close(discard);
  // Null for a sender and after an earlier close, so closing again skips this.
  if (dispatcher_) {
    dispatcher_->unsubscribe(gateway_.get(), handler_.get());
    dispatcher_->remove_event(gateway_.get());
    dispatcher_.reset();
  }
  handler_.reset();
}

ipc_channel_table_t::ipc_channel_table_t(std::uint32_t flags, const rpc_address_t& own,
                                         i_object_factory_t* factory,
                                         i_event_dispatcher_t* dispatcher,
                                         i_event_handler_t* handler, std::uint32_t home_uid)
    : flags_(flags),
      home_uid_(home_uid),
      logger_("ipc_channel_table"),
      own_address_(own),
      factory_(factory) {
  logger_.set_verbose((flags & 0x80) != 0);
  own_ = ipc_channel_ref_t(new ipc_channel_t(flags, own, factory, home_uid_));
  own_->open_as_owner(dispatcher, handler);
  // Listed like any other, so channel_for(own) returns the owner's channel and opens no sender to
  // itself.
  channels_[own] = own_;
}

ipc_channel_table_t::~ipc_channel_table_t() { close_all(); }

ipc_channel_ref_t ipc_channel_table_t::channel_for(const rpc_address_t& address) {
  // Callers must expect null: forget() records an address even when it had no channel.
  if (closed_.count(address)) return nullptr;
  auto it = channels_.find(address);
  if (it != channels_.end()) return it->second;
  logger_.verbose("channel to %s", address.to_string().c_str());
  ipc_channel_ref_t channel(new ipc_channel_t(flags_, address, factory_.get(), home_uid_));
  channel->open_as_sender();
  // Stored only once open; a throw above leaves no entry, and the next call tries again.
  channels_[address] = channel;
  return channel;
}

void ipc_channel_table_t::forget(const rpc_address_t& address) {
  closed_.insert(address);
  auto it = channels_.find(address);
  if (it == channels_.end()) return;
  // Taken out of the map before closing, while this reference keeps the channel alive.
  ipc_channel_ref_t channel = std::move(it->second);
  channels_.erase(it);
  channel->close(true);
  logger_.verbose("channel to %s closed", address.to_string().c_str());
}

void ipc_channel_table_t::close_all() {
  auto channels = std::move(channels_);
  // A moved-from map has no guaranteed content, so it is emptied explicitly.
  channels_.clear();
  for (auto& [address, channel] : channels) channel->close(false);
}

}  // namespace quiver
