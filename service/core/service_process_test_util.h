#pragma once
// Runs the real korvane executable as a per-user service in the test's own
// file-system root and IPC namespace, and links to it from the test.

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "app/ipc/ipc_test_util.h"
#include "app/startup/startup_test_util.h"
#include "base/process/shared_memory.h"
#include "base/wire/packet_registry.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/framing/socket_exception.h"
#include "net/net_test_util.h"
#include "net/packet_msg.h"
#include "rpc/ipc/names.h"

namespace app::test {

// The service role of the executable; the rest is any role process's.
class service_process_t : public role_process_t {
 public:
  service_process_t(const std::string& root, const std::string& prefix,
                    const std::string& mode = "--local-service",
                    const std::vector<std::string>& extra_env = {})
      : role_process_t(root, prefix, {mode}, -1, extra_env) {}

  void terminate() const { signal(SIGTERM); }
};

// Removes the RPC runtime's shared table that the test's processes left
// under `prefix`.
inline void forget_rpc_table(const base::string_t& prefix) {
  quiver::set_ipc_prefix(prefix);
  for (const char* name : {"qipcstobjs", "qipcstobjmtx"})
    base::shared_memory_t::unlink(quiver::ipc_object_name(1, name));
  quiver::set_ipc_prefix(base::string_t());
}

// A link of the test process to the service, with the packets it got.
class service_link_t {
 public:
  service_link_t(ipc_namespace_t& ns, const base::upid_t& self) : writer_(&socket_, true) {
    socket_.connect(ns, self, ns.find(ipc_role_service, ipc_process_table_t::any_user));
  }
  // The link a service made to the test's listening socket (after its
  // accept message).
  service_link_t(ipc_namespace_t& ns, ipc_socket_t& listener) : writer_(&socket_, true) {
    socket_.accept(ns, listener);
  }
  // Waits set the fiber's other messages aside instead of dropping them,
  // for a test that follows several links on one fiber.
  void keep_other_messages() { keep_others_ = true; }
  template <class P>
  void take() {
    const std::uint8_t id = static_cast<std::uint8_t>(P::header_word >> 8);
    writer_.registry().add_factory(id, base::prot::make_packet_factory<P>());
    writer_.set_handler(id, [this](framed_packet_writer_t&, const tqnet::packet_ref_t& packet) {
      return tqnet::make_packet_msg<P>(&socket_, packet, 0, 0);
    });
  }
  // Packets of type P go to `answer` as they are read, which may answer on
  // the link; those it returns true for are kept for next<P>() as well.
  template <class P, class F>
  void answer(F answer) {
    const std::uint8_t id = static_cast<std::uint8_t>(P::header_word >> 8);
    writer_.registry().add_factory(id, base::prot::make_packet_factory<P>());
    writer_.set_handler(
        id, [this, answer](framed_packet_writer_t& writer, const tqnet::packet_ref_t& packet) {
          if (!answer(writer, static_cast<const P&>(*packet))) return fiber::msg_ref_t();
          return tqnet::make_packet_msg<P>(&socket_, packet, 0, 0);
        });
  }
  framed_packet_writer_t& writer() { return writer_; }
  ipc_socket_t& socket() { return socket_; }
  // The next packet of type P on this link within `ms`, or empty.
  template <class P>
  base::auto_acquire_t<P> next(std::uint32_t ms = 5000) {
    const fiber::msg_ref_t msg = receive(
        [&](const fiber::msg_ref_t& m) { return tqnet::packet_from<P>(m, &socket_).get(); }, ms);
    return tqnet::packet_from<P>(msg, &socket_);
  }
  bool closed_within(std::uint32_t ms) {
    using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;
    return receive(
               [&](const fiber::msg_ref_t& m) {
                 return tqnet::endpoint_event<close_msg_t>(&socket_, m) != nullptr;
               },
               ms)
        .get();
  }

 private:
  template <class F>
  fiber::msg_ref_t receive(F accept, std::uint32_t ms) {
    if (!keep_others_) return tqnet::test::receive_matching(accept, ms);
    fiber::msg_ref_t found;
    fiber::timer_t timer;
    timer.start(ms);
    fiber::wait_for(
        [&](const fiber::msg_ref_t& m) {
          if (!accept(m)) return fiber::step_t::set_aside;
          found = m;
          return fiber::step_t::done;
        },
        &timer);
    return found;
  }

  ipc_socket_t socket_;
  framed_packet_writer_t writer_;
  bool keep_others_ = false;
};

}  // namespace app::test
