/*
 * Carries one TCP connection or listener over a non-blocking descriptor and turns the scheduler's
 * readiness callbacks into messages for the owner. Opening a descriptor registers it with an empty
 * mask, applies the stored options, and then set_events arms what the current state needs. From
 * there on_events moves the state forward and posts connect, accept, readable, writable or error
 * messages. The writable_ and readable_ flags remember readiness between calls: write and read
 * clear them and arm the matching event when the kernel has no more to give, and want_writable and
 * want_readable either post at once or leave a request for the next event.
 */
#include "net/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "fiber/scheduler.h"
#include "net/resolver.h"
#include "net/socket_address.h"

namespace tqnet {

namespace {
// With the default times of 10 s idle and 2 s between probes, a silent peer is given up after
// about 10 + 10 * 2 = 30 seconds.
constexpr int keepalive_probes = 10;
constexpr int listen_backlog = 10;

result_t errno_result(int error) { return result_t::from_errno(error); }
result_t generic(std::uint32_t code) { return result_t::from_result_code(code); }
}  // namespace

tcp_socket_t::tcp_socket_t()
    : logger_("tcp_socket"), remote_address_(base::ip_address_t::family_v4) {}

tcp_socket_t::~tcp_socket_t() { close_descriptor(); }

// Whole seconds, rounded down but never 0, because the kernel refuses 0 for these options: 0 and
// 1999 both give 1, 2000 gives 2, 10500 gives 10. The largest input gives 4294967, which still
// fits an int.
int tcp_socket_t::keepalive_seconds(std::uint32_t ms) {
  const std::uint32_t seconds = ms / 1000;
  return seconds < 2 ? 1 : static_cast<int>(seconds);
}

// Mode 0 keeps only the given bits, mode 1 adds them, any other mode replaces the mask. The same
// pair goes to the scheduler, so mask_ mirrors what is registered there. Example: mask 5 (read and
// error) with bits 2 and mode 1 becomes 7. Without a descriptor only mask_ changes.
void tcp_socket_t::set_events(std::uint32_t bits, std::uint32_t mode) {
  if (mode == 0)
    mask_ &= bits;
  else if (mode == 1)
    mask_ |= bits;
  else
    mask_ = bits;
  if (fd_ >= 0) scheduler()->update_waitable_events(&registration_, bits, mode);
}

result_t tcp_socket_t::open_descriptor(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return errno_result(errno);
  int on = 1;
  // The descriptor has to be non-blocking: send and recv are called directly from fibers, and one
  // that blocked would hold up its whole thread.
  if (::ioctl(fd, FIONBIO, &on) != 0) logger_.explode("FIONBIO failed: errno %d", errno);
  fd_ = fd;
  mask_ = 0;
  registration_.set_fd(fd_);
  // Registered with no events, matching mask_ = 0, so nothing fires until set_events. The callback
  // captures this, so the registration has to be removed before the object goes; the destructor
  // does that through close_descriptor.
  scheduler()->add_waitable(
      &registration_, 0, [this](std::uint32_t flags) { on_events(flags); }, "tcp_socket");
  return generic(result_success);
}

void tcp_socket_t::close_descriptor() {
  if (fd_ < 0) return;
  // Unregister before closing: once closed, the number can be handed to another socket at once,
  // and the registration would then refer to that one.
  scheduler()->remove_waitable(&registration_);
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // With -1 here a second call returns at the top, so the destructor may follow close(). The
  // stored options and remote_address_ stay, which lets a later connect reuse them.
  fd_ = -1;
  registration_.set_fd(-1);
  mask_ = 0;
}

void tcp_socket_t::apply_nodelay() {
  if (fd_ < 0) return;
  const int flag = nodelay_ ? 1 : 0;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag) != 0)
    logger_.error("TCP_NODELAY failed: %s", result_to_string(errno_result(errno)).c_str());
}

// Has to run before bind to affect it. Failing to set SO_REUSEPORT is only a warning, while
// SO_REUSEADDR is logged as an error.
void tcp_socket_t::apply_reuse() {
  if (fd_ < 0) return;
  const int flag = reuse_address_ ? 1 : 0;
  if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &flag, sizeof flag) != 0)
    logger_.error("SO_REUSEADDR failed: %s", result_to_string(errno_result(errno)).c_str());
  if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &flag, sizeof flag) != 0)
    logger_.warning("SO_REUSEPORT failed: %s", result_to_string(errno_result(errno)).c_str());
}

void tcp_socket_t::apply_keepalive() {
  if (fd_ < 0) return;
  const int flag = keepalive_ ? 1 : 0;
  int rc = ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &flag, sizeof flag);
  if (rc != 0) {
    logger_.error("SO_KEEPALIVE failed: %d", rc);
    return;
  }
  // When switched off, the times are left alone; they mean nothing until keep-alive is on again.
  if (!keepalive_) return;
  const int idle = keepalive_seconds(keepalive_idle_ms_);
  const int interval = keepalive_seconds(keepalive_interval_ms_);
  const int probes = keepalive_probes;
  if ((rc = ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle)) != 0 ||
      (rc = ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval)) != 0 ||
      (rc = ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes)) != 0)
    logger_.error("keep-alive times not set: %d", rc);
  // No SIGPIPE here: every send passes MSG_NOSIGNAL.
}

void tcp_socket_t::apply_send_buffer() {
  if (fd_ >= 0 && send_buffer_size_ != 0) {
    const int size = static_cast<int>(send_buffer_size_);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
      logger_.error("SO_SNDBUF failed: %s", result_to_string(errno_result(errno)).c_str());
  }
  // A waiting writer tries again with the new buffer.
  if (writable_requested_) {
    // Cleared before posting, so one request gives one message. This happens even when no size was
    // set; the writer simply tries again, and a refused write arms the write event anew.
    writable_requested_ = false;
    post(fiber::msg_ref_t(new writable_msg_t(this)));
  }
}

// Options live in fields and are put on every new descriptor, since a reconnect starts with a
// fresh one. Call it after family_code_ is set and, for a socket still to be bound, before bind.
void tcp_socket_t::apply_options(bool unbound) {
  apply_nodelay();
  // Off is every new socket's state already; an accepted one keeps its
  // listener's SO_REUSEADDR, which its TIME_WAIT needs for a restarted
  // listener to bind the port again.
  if (reuse_address_) apply_reuse();
  apply_keepalive();
  apply_send_buffer();
  // IPv6-only takes only before bind: an accepted socket is refused it (EINVAL).
  if (unbound && fd_ >= 0 && family_code_ == 2) {
    const int on = 1;
    if (::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
      logger_.error("IPV6_V6ONLY failed: %s", result_to_string(errno_result(errno)).c_str());
  }
}

// The setters store first and then apply. Without a descriptor the apply step does nothing to the
// kernel, and the stored value takes effect at the next open.
void tcp_socket_t::set_nodelay(bool on) {
  nodelay_ = on;
  apply_nodelay();
}
void tcp_socket_t::set_reuse_address(bool on) {
  reuse_address_ = on;
  apply_reuse();
}
void tcp_socket_t::set_keepalive(bool on, std::uint32_t idle_ms, std::uint32_t interval_ms) {
  keepalive_ = on;
  keepalive_idle_ms_ = idle_ms;
  keepalive_interval_ms_ = interval_ms;
  apply_keepalive();
}
void tcp_socket_t::set_send_buffer_size(std::uint32_t bytes) {
  send_buffer_size_ = bytes;
  apply_send_buffer();
}
void tcp_socket_t::raise_send_buffer_size(std::uint32_t bytes) {
  int current = 0;
  socklen_t size = sizeof current;
  // Compared in 64 bits so that doubling a large request can't wrap. With 16384 reported, a hint
  // of 8192 returns here and 8193 goes on. With no descriptor the hint is stored for the next
  // open.
  if (fd_ >= 0 && ::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &current, &size) == 0 && current > 0 &&
      static_cast<std::uint64_t>(bytes) * 2 <= static_cast<std::uint64_t>(current))
    return;  // the kernel reports twice what was asked; it already has the room
  set_send_buffer_size(bytes);
}

result_t tcp_socket_t::connect(const base::string_t& host, std::uint16_t port,
                               base::deadline_t deadline) {
  base::ip_address_t ipv4, ipv6;
  const result_t resolved = resolve_host(host, ipv4, ipv6, deadline);
  if (!result_is_success(resolved)) return resolved;
  // The starting value counts as a failure, so IPv6 is tried when there is no IPv4 address, and it
  // is also the answer when the lookup gave neither. A quit result ends the attempt without trying
  // IPv6.
  result_t result = generic(result_invalid_address);
  if (ipv4.is_set()) result = connect_address(ipv4, port, deadline);
  // The IPv6 attempt gets only what the IPv4 attempt left of the deadline.
  if (!result_is_success(result) && result != generic(result_quit) && ipv6.is_set())
    result = connect_address(ipv6, port, deadline);
  return result;
}

result_t tcp_socket_t::connect_address(const base::ip_address_t& address, std::uint16_t port,
                                       base::deadline_t deadline) {
  if (address.is_unspecified() || (!address.is_v4() && !address.is_v6()))
    return generic(result_invalid_address);
  // Stored before anything can fail, so reconnect knows the target even after a refused or
  // timed-out attempt.
  remote_address_ = address;
  remote_port_ = port;
  family_code_ = address.is_v6() ? 2 : 1;
  sockaddr_storage target;
  const socklen_t target_size = to_socket_address(address, port, target);

  assert_on_owner();
  if (fd_ >= 0) close_descriptor();
  result_t result = open_descriptor(family_code_ == 2 ? AF_INET6 : AF_INET);
  if (!result_is_success(result)) return result;
  apply_options();
  // A fixed local port is bound on the any-address of the target's family, after the options
  // because address reuse and IPv6-only count at bind time.
  if (local_port_ != 0) {
    sockaddr_storage local;
    const socklen_t size =
        to_socket_address(base::ip_address_t(address.family()), local_port_, local);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) != 0) {
      // Take errno before close_descriptor, whose system calls may overwrite it.
      result = errno_result(errno);
      close_descriptor();
      return result;
    }
  }
  // on_events acts on state_, so it has to say connecting before the write event that ends the
  // connect is handled.
  state_ = state_connecting;
  set_events(event_write | event_error, 2);
  // EINPROGRESS is the usual answer of a non-blocking connect. An immediate success takes the same
  // path: the socket is writable, so the write event still comes and posts connect_msg_t.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&target), target_size) != 0 &&
      errno != EINPROGRESS) {
    result = errno_result(errno);
    close_descriptor();
    return result;
  }
  result = wait_for_event(connect_msg_t::type_id(), deadline);
  // A timeout closes the descriptor like any other failure, so the caller has either a connected
  // socket or none.
  if (!result_is_success(result)) close_descriptor();
  return result;
}

result_t tcp_socket_t::reconnect(base::deadline_t deadline) {
  // Copied first because close() clears both fields.
  const base::ip_address_t address = remote_address_;
  const std::uint16_t port = remote_port_;
  close();
  if (address.is_unspecified()) return generic(result_invalid_state);
  return connect_address(address, port, deadline);
}

result_t tcp_socket_t::listen(std::uint32_t family_code, std::uint16_t port) {
  if (family_code == 2)
    return listen_address(base::ip_address_t(base::ip_address_t::family_v6), port);
  if (family_code == 1)
    return listen_address(base::ip_address_t(base::ip_address_t::family_v4), port);
  return generic(result_not_supported);
}

result_t tcp_socket_t::listen_address(const base::ip_address_t& address, std::uint16_t port) {
  assert_on_owner();
  // Checked before the old descriptor is closed, so an unsupported address leaves an open socket
  // as it was.
  if (!address.is_v4() && !address.is_v6()) return generic(result_not_supported);
  const std::uint32_t code = address.is_v6() ? 2 : 1;
  if (fd_ >= 0) close_descriptor();
  family_code_ = code;
  result_t result = open_descriptor(code == 2 ? AF_INET6 : AF_INET);
  if (!result_is_success(result)) return result;
  // A listener has no peer to probe. This must come before apply_options, which reads these
  // fields; an accepted socket uses its own settings instead.
  keepalive_ = false;
  keepalive_idle_ms_ = 10000;
  keepalive_interval_ms_ = 2000;
  apply_options();
  // With reuse_address_ on, apply_options has already set this together with SO_REUSEPORT.
  // Otherwise only SO_REUSEADDR is set, so the port isn't shared with other listeners.
  if (!reuse_address_) {
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
      logger_.error("SO_REUSEADDR failed: %s", result_to_string(errno_result(errno)).c_str());
  }
  sockaddr_storage local;
  const socklen_t size = to_socket_address(address, port, local);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) != 0) {
    result = errno_result(errno);
    close_descriptor();
    return result;
  }
  state_ = state_listening;
  set_events(event_read | event_error, 2);
  if (::listen(fd_, listen_backlog) != 0) {
    result = errno_result(errno);
    close_descriptor();
    return result;
  }
  return generic(result_success);
}

// Takes one waiting connection without blocking; EAGAIN comes back when there is none. The
// listener is armed before anything can fail, so a failed accept doesn't stop later accept
// messages.
result_t tcp_socket_t::accept(tcp_socket_t& listening) {
  // The read event was dropped when accept_msg_t was posted.
  listening.set_events(event_read, 1);
  if (listening.family_code_ != 1 && listening.family_code_ != 2)
    return generic(result_not_supported);
  const int fd = ::accept4(listening.fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return errno_result(errno);
  // The old descriptor is given up only once a new one is in hand, so a failed accept leaves this
  // socket unchanged.
  if (fd_ >= 0) close_descriptor();
  family_code_ = listening.family_code_;
  int on = 1;
  // On Linux an accepted descriptor doesn't inherit the listener's non-blocking mode, so it is set
  // again here.
  if (::ioctl(fd, FIONBIO, &on) != 0) logger_.explode("FIONBIO failed: errno %d", errno);
  fd_ = fd;
  registration_.set_fd(fd_);
  mask_ = 0;
  scheduler()->add_waitable(
      &registration_, 0, [this](std::uint32_t flags) { on_events(flags); }, "tcp_socket");
  apply_options(false);
  state_ = state_connected;
  // Set by hand: a new connection has an empty send buffer, and the mask below has no write bit,
  // so no event would report it.
  writable_ = true;
  set_events(event_read | event_error, 2);
  return generic(result_success);
}

void tcp_socket_t::close() {
  // The descriptor goes first, so no callback can post another event after the purge. Options and
  // byte counters outlive the close.
  close_descriptor();
  purge_events();
  remote_address_.clear();
  remote_port_ = 0;
  writable_ = readable_ = writable_requested_ = readable_requested_ = false;
}

void tcp_socket_t::shutdown_write() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// Reading SO_ERROR also clears it, so a caller has to act on the value it gets; a second call
// would return 0. A failing getsockopt counts as EINVAL, never as no error.
int tcp_socket_t::pending_error() {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return EINVAL;
  return error;
}

void tcp_socket_t::fail(int error) {
  // No more callbacks; the descriptor stays open until closed.
  scheduler()->remove_waitable(&registration_);
  mask_ = 0;
  post(fiber::msg_ref_t(new error_msg_t(this, errno_result(error))));
}

void tcp_socket_t::mark_writable() {
  writable_ = true;
  if (writable_requested_) {
    writable_requested_ = false;
    post(fiber::msg_ref_t(new writable_msg_t(this)));
  }
}

void tcp_socket_t::mark_readable() {
  readable_ = true;
  if (readable_requested_) {
    readable_requested_ = false;
    post(fiber::msg_ref_t(new readable_msg_t(this)));
  }
}

void tcp_socket_t::on_events(std::uint32_t flags) {
  if (fd_ < 0) return;
  if (flags & event_error) {
    // The error bit is urgent data here (POLLPRI); without a pending error
    // it is no failure of the connection.
    const int error = pending_error();
    if (error != 0) {
      fail(error);
      return;
    }
  }
  if (state_ == state_connecting) {
    // Writability only says that the connect has finished; SO_ERROR says whether it worked.
    if (flags & event_write) {
      const int error = pending_error();
      if (error != 0) {
        fail(error);
        return;
      }
      state_ = state_connected;
      // The mask goes from 6 to 5. An idle connection is nearly always writable, so the write bit
      // stays off until a write falls short.
      set_events(event_read | event_error, 2);
      post(fiber::msg_ref_t(new connect_msg_t(this)));
      mark_writable();
    }
    return;
  }
  if (state_ == state_listening) {
    // One message for each arming: the mask drops from 5 to 4 and goes back to 5 in accept.
    if (flags & event_read) {
      if (pending_error() == EAGAIN) {
        logger_.error("listening socket reports EAGAIN");
        fail(EAGAIN);
        return;
      }
      // Armed again by the next accept.
      set_events(mask_ & ~static_cast<std::uint32_t>(event_read), 2);
      post(fiber::msg_ref_t(new accept_msg_t(this)));
    }
    return;
  }
  if (state_ == state_connected) {
    // Both branches can run in one callback. A mask of 7 becomes 5 after the write part and 4
    // after the read part, with the readiness kept in the flags instead.
    if (flags & event_write) {
      set_events(mask_ & ~static_cast<std::uint32_t>(event_write), 2);
      mark_writable();
    }
    if (flags & event_read) {
      set_events(mask_ & ~static_cast<std::uint32_t>(event_read), 2);
      mark_readable();
    }
  }
}

void tcp_socket_t::want_writable() {
  if (writable_)
    post(fiber::msg_ref_t(new writable_msg_t(this)));
  else
    writable_requested_ = true;
}

void tcp_socket_t::want_readable() {
  if (readable_)
    post(fiber::msg_ref_t(new readable_msg_t(this)));
  else
    readable_requested_ = true;
}

result_t tcp_socket_t::write(const void* data, std::uint32_t n, std::uint32_t& written) {
  written = 0;
  if (fd_ < 0) return generic(result_closed);
  if (n == 0) return generic(result_success);
  const ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL);
  // A full send buffer isn't an error: the call returns success with written at 0, so callers must
  // look at the count. MSG_NOSIGNAL makes a vanished peer an EPIPE result rather than a signal.
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno_result(errno);
  if (sent > 0) {
    written = static_cast<std::uint32_t>(sent);
    bytes_sent_ += written;
    if (written >= n) return generic(result_success);
  }
  // Short or refused: wait for the next write event.
  set_events(event_write, 1);
  writable_ = false;
  return generic(result_success);
}

result_t tcp_socket_t::read(void* buffer, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  if (fd_ < 0) return generic(result_closed);
  // Answered before recv, since a count of 0 below means that the peer ended its stream.
  if (n == 0) return generic(result_success);
  const ssize_t count = ::recv(fd_, buffer, n, 0);
  if (count < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno_result(errno);
    set_events(event_read, 1);
    readable_ = false;
    return generic(result_success);
  }
  if (count == 0) return generic(result_closed);
  got = static_cast<std::uint32_t>(count);
  bytes_received_ += got;
  // Fewer bytes than asked: wait for the next read event. A full buffer may leave more behind, so
  // readable_ is kept and want_readable can post at once.
  if (got < n) {
    readable_ = false;
    set_events(event_read, 1);
  }
  return generic(result_success);
}

// Asks the kernel, so after listening on port 0 this gives the port that was picked. On failure
// both outputs are left cleared.
bool tcp_socket_t::local_address(base::ip_address_t& address, std::uint16_t& port) {
  address = base::ip_address_t();
  port = 0;
  if (fd_ < 0 || (family_code_ != 1 && family_code_ != 2)) return false;
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    logger_.warning("getsockname failed: %s", result_to_string(errno_result(errno)).c_str());
    return false;
  }
  return from_socket_address(storage, size, address, port);
}

// Doesn't use remote_address_, which accept leaves unset; getpeername works for both ends of a
// connection.
bool tcp_socket_t::remote_address(base::ip_address_t& address, std::uint16_t& port) {
  address = base::ip_address_t();
  port = 0;
  if (fd_ < 0 || (family_code_ != 1 && family_code_ != 2)) return false;
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    logger_.warning("getpeername failed: %s", result_to_string(errno_result(errno)).c_str());
    return false;
  }
  return from_socket_address(storage, size, address, port);
}

}  // namespace tqnet
