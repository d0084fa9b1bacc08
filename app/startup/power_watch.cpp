#include "app/startup/power_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/threading/thread_id.h"
#include "platform/power/power_notices.h"

namespace app {

power_watch_t::power_watch_t(receiver_t receive) : receive_(std::move(receive)) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { run(); });
}

power_watch_t::~power_watch_t() {
  if (stop_[1] >= 0) {
    const char byte = 1;
    (void)!::write(stop_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int& fd : stop_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void power_watch_t::run() {
  base::set_thread_name("power");
  const auto notices = platform::make_logind_power_notices([this](platform::power_notice_t notice) {
    if (notice == platform::power_notice_t::sleep) receive_(power_message_t::will_sleep);
    if (notice == platform::power_notice_t::wake) receive_(power_message_t::has_powered_on);
  });
  if (!notices || notices->fd() < 0) return;
  for (;;) {
    pollfd entries[2] = {{notices->fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0 && errno != EINTR) return;
    if (entries[1].revents != 0) return;
    if (entries[0].revents != 0) notices->process();
  }
}

}  // namespace app
