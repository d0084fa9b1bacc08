/*
 * Turns inotify events for one folder into wake bytes on a pipe, which the owner can wait for in
 * its own poll loop. start() hands an inotify descriptor and a stop pipe to a thread that gathers
 * changes for the latency and then writes one byte; stop() signals that thread, joins it and
 * closes what start() opened. The wake pipe belongs to the object, so its descriptor stays the
 * same across restarts. start() and stop() change plain members and must not run at the same time.
 * The fake has the same pipe but no thread.
 */
#include "platform/dir_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr char wake_byte = '*';

bool make_pipe(int& read_fd, int& write_fd) {
  int fds[2] = {-1, -1};
  // Both ends are non-blocking: a drain ends when the pipe is empty, and a full pipe does not hold
  // up the writer.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  read_fd = fds[0];
  write_fd = fds[1];
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void drain_fd(int fd) {
  char buffer[256];
  // Bounded: the pipe holds at most its capacity; a few reads empty it.
  for (int i = 0; i < 256 && fd >= 0; ++i) {
    // An empty pipe gives -1, which ends the loop. The cast keeps the comparison signed; against
    // an unsigned size, -1 would count as huge.
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < static_cast<ssize_t>(sizeof(buffer))) break;
  }
}

// A full pipe drops the byte: the bytes already there still wake the reader.
void write_wake(int fd) {
  const ssize_t ignored = ::write(fd, &wake_byte, 1);
  (void)ignored;
}

class inotify_dir_events_t final : public i_dir_events_t {
 public:
  explicit inotify_dir_events_t(std::chrono::milliseconds latency) : latency_(latency) {
    // On failure both descriptors stay -1, and start() then returns false.
    make_pipe(read_fd_, write_fd_);
  }
  ~inotify_dir_events_t() override {
    // The thread writes to the wake pipe, so it has to be joined before the pipe is closed.
    stop();
    close_fd(read_fd_);
    close_fd(write_fd_);
  }

  bool start(const std::string& path) override {
    // Comes before the checks, so a start that fails still ends the earlier watch.
    stop();
    if (path.empty() || write_fd_ < 0) return false;
    int notify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_fd < 0) return false;
    constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
    if (::inotify_add_watch(notify_fd, path.c_str(), events | IN_ONLYDIR) < 0) {
      close_fd(notify_fd);
      return false;
    }
    int stop_read = -1;
    int stop_write = -1;
    if (!make_pipe(stop_read, stop_write)) {
      close_fd(notify_fd);
      return false;
    }
    // run() reads these members without a lock, so they are set before the thread starts, and only
    // once nothing can fail but the thread itself.
    notify_fd_ = notify_fd;
    stop_read_ = stop_read;
    stop_write_ = stop_write;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() override {
    // A thread whose run() has already returned is still joinable, so its descriptors are closed
    // here as well.
    if (!thread_.joinable()) return;
    write_wake(stop_write_);
    thread_.join();
    close_fd(notify_fd_);
    close_fd(stop_read_);
    close_fd(stop_write_);
  }

  bool is_watching() const override { return notify_fd_ >= 0; }
  int fd() const override { return read_fd_; }
  void drain() override { drain_fd(read_fd_); }

 private:
  using clock_t = std::chrono::steady_clock;

  // The first change of a batch opens it; the batch ends one latency later
  // with one wake byte, however many changes came meanwhile.
  void run() {
    bool pending = false;
    clock_t::time_point due{};
    for (;;) {
      int timeout = -1;
      if (pending) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - clock_t::now()).count();
        // A due time already past must give 0, because a negative timeout would wait without
        // limit.
        timeout = left < 0 ? 0 : static_cast<int>(left);
      }
      pollfd polls[2] = {{notify_fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
      const int ready = ::poll(polls, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      // Looked at before the events, so a stop ends the thread without sending a batch that is
      // still open.
      if (polls[1].revents != 0) return;
      if (ready > 0 && (polls[0].revents & POLLIN) != 0) {
        drain_fd(notify_fd_);
        // Later changes do not move due: with a latency of 500 ms, changes at 0, 100 and 400 ms
        // give one byte at about 500 ms.
        if (!pending) {
          pending = true;
          due = clock_t::now() + latency_;
        }
      } else if (ready > 0 && polls[0].revents != 0) {
        // An error without readable data would make every poll return at once, so the thread ends
        // instead of spinning.
        return;
      }
      // Tested on each round and not only after a timeout, so a steady stream of events cannot
      // hold the byte back.
      if (pending && clock_t::now() >= due) {
        pending = false;
        write_wake(write_fd_);
      }
    }
  }

  std::chrono::milliseconds latency_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  int notify_fd_ = -1;
  int stop_read_ = -1;
  int stop_write_ = -1;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<i_dir_events_t> make_dir_events(std::chrono::milliseconds latency) {
  return std::make_unique<inotify_dir_events_t>(latency);
}

fake_dir_events_t::fake_dir_events_t() { make_pipe(read_fd_, write_fd_); }

fake_dir_events_t::~fake_dir_events_t() {
  close_fd(read_fd_);
  close_fd(write_fd_);
}

bool fake_dir_events_t::start(const std::string& path) {
  stop();
  // Counted before the path is checked, so failed starts are included.
  starts_.fetch_add(1);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    path_ = path;
  }
  // rfind from position 0 can match only at the beginning, so "/a/fail" is accepted.
  if (path.empty() || path.rfind("/fail", 0) == 0) return false;
  watching_.store(true);
  return true;
}

void fake_dir_events_t::stop() { watching_.store(false); }

void fake_dir_events_t::drain() { drain_fd(read_fd_); }

void fake_dir_events_t::fire() {
  if (watching_.load()) write_wake(write_fd_);
}

std::string fake_dir_events_t::path() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return path_;
}

}  // namespace platform
