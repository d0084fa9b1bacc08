#include "net/tun_device.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "platform/tun_interface.h"

namespace tqnet {

namespace {
constexpr std::uint32_t event_read = 1;
constexpr std::uint32_t event_write = 2;
constexpr std::uint32_t event_error = 4;
}  // namespace

bool tun_device_t::has_privileges() { return ::geteuid() == 0; }

tun_device_t::tun_device_t(tun_listener_t* listener)
    : logger_("tun_device"), listener_(listener), scheduler_(fiber::current_scheduler()) {
  if (!scheduler_) logger_.explode("tunnel device built outside a fiber");
}

tun_device_t::~tun_device_t() {
  clear_queue();
  close();
  queue_.clear();
}

bool tun_device_t::open() {
  if (!has_privileges()) {
    logger_.error("the tunnel device needs root");
    return false;
  }
  std::string name;
  const int fd = platform::open_tun(name);
  if (fd < 0) {
    logger_.error("no tunnel device: errno %d", errno);
    return false;
  }
  open_descriptor(
      fd, base::string_t(base::string_t::utf8, name.data(), static_cast<int64_t>(name.size())));
  logger_.info("tunnel device %s", name_.c_str());
  return true;
}

void tun_device_t::open_descriptor(std::int32_t fd, const base::string_t& name) {
  close();
  fd_ = fd;
  name_ = name;
}

bool tun_device_t::configure(const base::ip_address_t& local, const base::ip_address_t& peer,
                             const base::ip_address_t& netmask) {
  if (local.family() != peer.family() || local.family() != netmask.family()) return false;
  if (!local.is_v4() && !local.is_v6()) return false;
  ipv6_ = local.is_v6();
  const base::ip_network_t network(peer, netmask);
  std::string error;
  const int status =
      platform::configure_tun(name_.c_str(), local.to_string().c_str(), peer.to_string().c_str(),
                              network.prefix_length(), error);
  if (status != 0) {
    logger_.error("addresses of %s not set: %s", name_.c_str(), error.c_str());
    return false;
  }
  return true;
}

bool tun_device_t::set_up() {
  std::string error;
  if (platform::set_tun_up(name_.c_str(), error) != 0) {
    logger_.error("%s not brought up: %s", name_.c_str(), error.c_str());
    return false;
  }
  return true;
}

void tun_device_t::set_events(std::uint32_t mask) {
  mask_ = mask;
  if (started_) scheduler_->update_waitable_events(&registration_, mask, 2);
}

bool tun_device_t::start() {
  if (fd_ < 0) return false;
  registration_.set_fd(fd_);
  reading_paused_ = false;
  mask_ = event_read | event_error;
  scheduler_->add_waitable(
      &registration_, mask_, [this](std::uint32_t flags) { on_events(flags); }, "tun_device");
  started_ = true;
  return true;
}

bool tun_device_t::send(const base::auto_blob_t& packet) {
  if (!started_) return false;
  if (queue_.count() >= max_queued) {
    logger_.warning("tunnel send queue full; packet dropped");
    return false;
  }
  queue_.push_back(packet);
  set_events(mask_ | event_write);
  return true;
}

void tun_device_t::pause_reading() {
  reading_paused_ = true;
  set_events(mask_ & ~event_read);
}

void tun_device_t::resume_reading() {
  reading_paused_ = false;
  set_events(mask_ | event_read);
}

void tun_device_t::on_events(std::uint32_t flags) {
  if (fd_ < 0) return;
  if (flags & event_error) {
    logger_.error("tunnel device %s reports an error", name_.c_str());
    if (started_ && listener_) listener_->on_device_error(1);
    return;
  }
  if (flags & event_read) read_packet();
  if (flags & event_write) write_packet();
}

void tun_device_t::read_packet() {
  std::uint8_t header[4];
  base::auto_blob_t packet(read_size);
  iovec pieces[2] = {{header, sizeof header}, {packet.data(), read_size}};
  const ssize_t got = ::readv(fd_, pieces, 2);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    logger_.error("tunnel read failed: errno %d", errno);
    if (started_ && listener_) listener_->on_device_error(1);
    return;
  }
  if (got <= 4) return;
  if (started_ && listener_)
    listener_->on_packet_received(packet.slice(0, static_cast<std::uint32_t>(got - 4)));
}

void tun_device_t::write_packet() {
  if (!queue_.count()) {
    set_events(reading_paused_ ? event_error : event_read | event_error);
    return;
  }
  const base::auto_blob_t packet = queue_.front();
  const std::uint32_t word = platform::tun_family_word(ipv6_);
  const std::uint8_t header[4] = {
      static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
      static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  iovec pieces[2] = {{const_cast<std::uint8_t*>(header), sizeof header},
                     {packet.data(), packet.size()}};
  const ssize_t written = ::writev(fd_, pieces, 2);
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // kept for the next event
  if (written < 0)
    logger_.error("tunnel write failed: errno %d; packet dropped", errno);
  else if (static_cast<std::uint64_t>(written) < packet.size() + 4u)
    logger_.error("tunnel wrote %d of %u bytes", static_cast<int>(written), packet.size() + 4);
  else if (listener_)
    listener_->on_packet_sent();
  queue_.pop_front();
  if (!queue_.count()) set_events(reading_paused_ ? event_error : event_read | event_error);
}

void tun_device_t::clear_queue() {
  if (!started_) return;
  queue_.clear();
  started_ = false;
  scheduler_->remove_waitable(&registration_);
}

void tun_device_t::close() {
  if (fd_ < 0) return;
  if (started_) clear_queue();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tqnet
