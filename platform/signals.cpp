#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/thread_name.h"

namespace platform {

namespace {

constexpr int max_signal = 65;

std::atomic<signal_callback_t> callbacks[max_signal];
std::atomic<int> write_end{-1};

std::mutex setup_lock;
bool started = false;

// Async-signal-safe: one write, errno kept for the interrupted code.
void on_raw_signal(int signal) {
  const int saved = errno;
  const int fd = write_end.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe drops the signal; the reader is behind by 64 KiB of them.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void forward_loop(int read_end) {
  set_current_thread_name("signals");
  for (;;) {
    unsigned char bytes[64];
    const ssize_t n = ::read(read_end, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const int signal = bytes[i];
      if (signal <= 0 || signal >= max_signal) continue;
      if (const signal_callback_t callback = callbacks[signal].load()) callback(signal);
    }
  }
}

// The pipe and the thread live as long as the process; the thread is
// detached so that exit never waits for it.
bool start_forwarding() {
  if (started) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The handler must never block; the reader blocks in read.
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  try {
    std::thread(forward_loop, fds[0]).detach();
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  write_end.store(fds[1]);
  started = true;
  return true;
}

}  // namespace

bool forward_signal(int signal, signal_callback_t callback) {
  if (signal <= 0 || signal >= max_signal) return false;
  std::lock_guard<std::mutex> guard(setup_lock);
  if (!start_forwarding()) return false;
  callbacks[signal].store(callback);
  struct sigaction action {};
  action.sa_handler = on_raw_signal;
  sigemptyset(&action.sa_mask);
  // The handler only writes a byte, so interrupted calls may go on.
  action.sa_flags = SA_RESTART;
  return ::sigaction(signal, &action, nullptr) == 0;
}

}  // namespace platform
