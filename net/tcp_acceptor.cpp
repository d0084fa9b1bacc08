#include "net/tcp_acceptor.h"

#include <cerrno>

#include "fiber/scheduler.h"

namespace tqnet {

tcp_acceptor_t::tcp_acceptor_t(i_acceptor_owner_t* owner, std::uint16_t port,
                               std::uint16_t attempts, bool ipv6)
    : logger_("tcp_acceptor"), port_(port), attempts_(attempts), owner_(owner), ipv6_(ipv6) {
  fiber::scheduler_t* scheduler = fiber::current_scheduler();
  if (!scheduler) logger_.explode("acceptor built outside a fiber");
  actor_ = fiber::spawn(
      scheduler, [this] { run(); }, "tcp_acceptor");
}

tcp_acceptor_t::~tcp_acceptor_t() {
  if (actor_) actor_->join();
  actor_.reset();
}

bool tcp_acceptor_t::open_listener(tcp_socket_ref_t& listener) {
  const result_t in_use = result_t::from_errno(EADDRINUSE);
  while (attempts_ != 0) {
    listener = new tcp_socket_t;
    const result_t result = listener->listen(ipv6_ ? 2 : 1, port_);
    if (result_is_success(result)) return true;
    listener.reset();
    if (result != in_use) {
      logger_.error("cannot listen on port %u: %s", port_, result_to_string(result).c_str());
      return false;
    }
    logger_.error("port %u is in use", port_);
    ++port_;
    --attempts_;
  }
  logger_.info("no free port left to listen on");
  return false;
}

void tcp_acceptor_t::run() {
  bool announced = false;
  struct end_guard_t {
    tcp_acceptor_t* self;
    bool* announced;
    ~end_guard_t() {
      // Whatever ends the actor, nothing stays announced.
      if (*announced) self->owner_->remove_local_endpoint(self->port_, self->ipv6_);
      self->listening_ = false;
      self->ended_ = true;
    }
  } guard{this, &announced};

  if (attempts_ == 0) {
    logger_.info("acceptor has no port to try");
    return;
  }
  tcp_socket_ref_t listener;
  if (!open_listener(listener)) return;
  logger_.info("listening on port %u (%s)", port_, ipv6_ ? "IPv6" : "IPv4");
  owner_->add_local_endpoint(port_, 0, ipv6_);
  announced = true;
  listening_ = true;

  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) {
      logger_.info("acceptor on port %u ends", port_);
      return;
    }
    if (!stream_event<tcp_socket_t::accept_msg_t>(listener.get(), msg)) continue;
    tcp_socket_ref_t accepted(new tcp_socket_t);
    const result_t result = accepted->accept(*listener);
    if (result_is_success(result))
      owner_->take_accepted(accepted);
    else
      logger_.error("accept failed: %s", result_to_string(result).c_str());
  }
}

}  // namespace tqnet
