#pragma once
// A link end for the service's fibers: a framed packet endpoint (u32
// big-endian lengths) whose byte input and output are the two mailboxes. Its
// owner fiber gets accept_msg_t on a listening socket (one per request),
// connect_msg_t after connect, the received frames, send_ntf_msg_t when it
// asked and there is room again, and one close_msg_t when the link ends:
// {0, 0} when the peer closed it, {5, 2} when the peer process ended. A
// local close posts nothing.

#include <cstdint>
#include <deque>
#include <optional>

#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_link_parts.h"
#include "app/ipc/ipc_peer.h"
#include "app/ipc/ipc_process_table.h"
#include "base/memory/acquirable.h"
#include "base/process/process_watcher.h"
#include "base/sync/spinlock.h"
#include "net/framing/packet_endpoint.h"

namespace app {

class ipc_namespace_t;

class ipc_socket_t : public tqnet::packet_endpoint_t {
 public:
  class accept_msg_t : public fiber::message_t<accept_msg_t, tqnet::endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "accept_msg_t";
    using message_t::message_t;
  };

  // 4 for links, 0 for a listening socket. Must be built on the owner fiber.
  explicit ipc_socket_t(std::uint8_t mode = 4);
  ~ipc_socket_t() override;

  // Failures throw tqnet::socket_exception_t with the step's text.
  void listen(ipc_namespace_t& ns, const base::upid_t& self);
  void connect(ipc_namespace_t& ns, const base::upid_t& self, const base::upid_t& peer);
  void accept(ipc_namespace_t& ns, ipc_socket_t& listener);
  void close();

  // The peer while its exit is watched; empty otherwise.
  base::upid_t peer();
  // The kernel's word on the peer (see ipc_endpoint_t::peer).
  std::optional<ipc_peer_t> verified_peer() const;
  std::uint32_t pending_requests() const { return static_cast<std::uint32_t>(pending_.size()); }
  // The kernel's uid of the requester of the next request accept() takes;
  // none when there is none or it is unverified.
  std::optional<std::uint32_t> next_requester_uid() const;
  // An accepted link's requester as the table described it when its request
  // was read (see describe_link_peer); none when the kernel did not vouch
  // for it or the entry named another user.
  std::optional<ipc_process_info_t> requester() const { return requester_; }
  bool is_accepted() const { return accepted_; }
  // Forgets the next request: its requester is never linked.
  void drop_next_request();
  // For tests: the link's mailboxes.
  ipc_link_parts_t& link_parts() { return link_; }

  void request_send_notification() override;
  base::string_t text() const override;
  // The endpoint gives the link up (a bad frame): it posts the close.
  void on_close() override;
  std::uint32_t write(const void* bytes, std::uint32_t length) override;
  std::uint32_t read(void* buffer, std::uint32_t length) override;
  std::uint32_t write_bytes(const void* bytes, std::uint32_t length) {
    return write(bytes, length);
  }
  std::uint32_t read_bytes(void* buffer, std::uint32_t length) { return read(buffer, length); }

 private:
  enum full_t : std::uint32_t { room = 0, full = 1, reading = 2 };
  // A request with its requester as described when it was read: a
  // registration read after it (the requester leaving) must not change
  // who asked.
  struct pending_t {
    ipc_connect_queue_t::taken_t taken;
    std::optional<ipc_process_info_t> requester;
  };

  void watch_link();
  void on_queue();
  void on_readable();
  void on_peer_gone();
  void drop_exit_event();
  // A header the peer broke: the link ends with result_protocol_error.
  void fail_link(const char* why);
  void fail(ipc_link_error_t error);
  bool write_mailbox_full();

  base::logger_t socket_logger_;
  ipc_namespace_t* listening_ns_ = nullptr;
  std::deque<pending_t> pending_;
  std::optional<ipc_process_info_t> requester_;
  bool accepted_ = false;
  ipc_link_parts_t link_;
  bool linked_ = false;
  bool listening_ = false;
  ipc_scope_t scope_;
  base::spinlock_t exit_lock_;
  base::auto_acquire_t<base::process_exit_event_t> exit_event_;
  std::uint32_t full_ = room;
  bool send_notification_wanted_ = false;
};

// Who the peer of a link is: pid and uid as the kernel says; the role the
// namespace's table gives its pid, but only when the entry names that same
// uid (the table is a hint every process may write). None for a link
// without verified peer or whose entry names another user. An accepted
// link gives the table's word from when its request was read.
std::optional<ipc_process_info_t> describe_link_peer(ipc_namespace_t& ns,
                                                     const ipc_socket_t& socket);
std::optional<ipc_process_info_t> describe_peer(ipc_namespace_t& ns, const ipc_peer_t& kernel);

}  // namespace app
