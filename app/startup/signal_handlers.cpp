#include "app/startup/signal_handlers.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/process/child_reservations.h"

namespace app {

namespace {

constexpr int max_frames = 128;

// Written by install_signal_handlers before any handler can run.
int crash_fd = STDERR_FILENO;

void write_text(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(crash_fd, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// A child a tool runner waits for itself is left to it.
void reap_children(int) { base::reap_unreserved_children(); }

void on_fatal_signal(int signal_number) {
  write_text(signal_number == SIGSEGV ? "\n*** crash: segmentation fault, call stack:\n"
                                      : "\n*** crash: abort, call stack:\n");
  void* frames[max_frames];
  const int count = ::backtrace(frames, max_frames);
  ::backtrace_symbols_fd(frames, count, crash_fd);
  write_text("*** end of call stack\n");
  // The handler was reset on entry: the signal, pending until we return,
  // ends the process the default way.
  ::raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

int open_crash_log(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void install_signal_handlers(int crash_log_fd) {
  crash_fd = crash_log_fd >= 0 ? crash_log_fd : STDERR_FILENO;
  // The first call loads the unwinder, which allocates: never in the handler.
  void* frames[1];
  (void)::backtrace(frames, 1);

  set_handler(SIGCHLD, reap_children, SA_RESTART);
  set_handler(SIGPIPE, SIG_IGN, 0);
  set_handler(SIGSEGV, on_fatal_signal, SA_RESETHAND);
  set_handler(SIGABRT, on_fatal_signal, SA_RESETHAND);
}

}  // namespace app
