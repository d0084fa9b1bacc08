#include "base/process/named_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/crypto/random.h"
#include "base/files/path.h"
#include "base/process/shared_memory.h"
#include "base/sync/poll_wait.h"
#include "platform/object_home.h"

namespace base {

namespace {

const char* logger_name() { return "named_event"; }

// The plain name becomes one file name in a directory every user can write
// to: it must not climb out of it or be cut by the system.
bool is_file_name(const string_t& name) {
  if (name.empty() || name.length() > 200) return false;
  if (name == string_t(".") || name == string_t("..")) return false;
  return name.find("/") == string_t::npos;
}

}  // namespace

struct named_event_t::fifo_t {
  ~fifo_t() {
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
  }
  int read_fd = -1;
  int write_fd = -1;
  std::uint32_t index = 0;
  string_t path;
};

// The FIFO list guards the threads of this process only. Other openers
// need no lock (mkfifo either makes the file or finds it), and one in
// memory they could write would let them steer whoever takes it.
using lock_guard_t = std::lock_guard<std::mutex>;

named_event_t::named_event_t()
    : logger_(logger_name), name_(system_object_name_t::scope_unset, "", "unknown", 0) {}

named_event_t::~named_event_t() { close(); }

string_t named_event_t::fifo_path(std::uint32_t index) const {
  return fifo_path(name_, index, home_uid_);
}

void named_event_t::remove(const system_object_name_t& name, std::uint32_t fifo_limit) {
  remove_among(name, static_cast<std::uint32_t>(::geteuid()), fifo_limit);
}

void named_event_t::remove_among(const system_object_name_t& name, std::uint32_t home_uid,
                                 std::uint32_t fifo_limit) {
  if (!is_file_name(name.with_suffix("subevt").plain_name())) return;
  const platform::object_home_t home = platform::object_home(home_uid);
  if (home.path.empty()) return;
  for (std::uint32_t index = 0; index < fifo_limit; ++index) {
    path_t path(string_t(home.path.c_str()));
    path.append(string_t::format("%s_%d", name.with_suffix("subevt").plain_name().c_str(), index));
    ::unlink(path.str().c_str());
  }
  // The lock segment of earlier versions.
  shared_memory_t::unlink(name.with_suffix("event_mtx"), home_uid);
}

string_t named_event_t::fifo_path(const system_object_name_t& name, std::uint32_t index) {
  return fifo_path(name, index, static_cast<std::uint32_t>(::geteuid()));
}

string_t named_event_t::fifo_path(const system_object_name_t& name, std::uint32_t index,
                                  std::uint32_t home_uid) {
  const platform::object_home_t home = platform::object_home(home_uid);
  if (home.path.empty()) return string_t();
  const string_t file =
      string_t::format("%s_%d", name.with_suffix("subevt").plain_name().c_str(), index);
  path_t path(string_t(home.path.c_str()));
  path.append(file);
  return path.str();
}

bool named_event_t::open_shared(const system_object_name_t& name, std::uint32_t permissions,
                                std::uint32_t peer_uid) {
  return open(name, permissions, static_cast<std::int64_t>(peer_uid));
}

bool named_event_t::open(const system_object_name_t& name, std::uint32_t permissions) {
  return open(name, permissions, -1);
}

bool named_event_t::open(const system_object_name_t& name, std::uint32_t permissions,
                         std::int64_t peer_uid) {
  close();
  home_uid_ = peer_uid >= 0 ? static_cast<std::uint32_t>(peer_uid)
                            : static_cast<std::uint32_t>(::geteuid());
  if (!is_file_name(name.with_suffix("subevt").plain_name())) {
    logger_.error("event name %s cannot name a file", name.plain_name().c_str());
    return false;
  }
  const platform::object_home_t home = platform::object_home(home_uid_);
  if (home.path.empty()) {
    logger_.error("event %s has no place: %s", name.plain_name().c_str(), home.problem.c_str());
    return false;
  }
  {
    lock_guard_t guard(lock_);
    name_ = name;
    permissions_ = permissions & 0777;
    std::unique_ptr<fifo_t> first = make_fifo(0);
    if (first) {
      fifos_.push_back(std::move(first));
      fifo_count_ = 1;
    }
  }
  if (fifo_count_ == 0) return false;
  opened_ = true;
  return true;
}

std::unique_ptr<named_event_t::fifo_t> named_event_t::make_fifo(std::uint32_t index) {
  auto fifo = std::make_unique<fifo_t>();
  fifo->index = index;
  fifo->path = fifo_path(index);
  if (fifo->path.empty()) {
    logger_.error("FIFO %u of event %s has no place", index, name_.plain_name().c_str());
    return nullptr;
  }
  const char* path = fifo->path.c_str();
  // Only the maker's user makes its FIFOs; the others find them.
  const bool own = home_uid_ == static_cast<std::uint32_t>(::geteuid());
  bool made = own && ::mkfifo(path, static_cast<mode_t>(permissions_)) == 0;
  if (own && !made && errno != EEXIST) {
    logger_.error("cannot make FIFO %s: %s", path, std::strerror(errno));
    return nullptr;
  }
  // Another user's FIFO only through its checked directory: that user
  // swapping the directory for a link moves nothing of ours elsewhere.
  int dir = -1;
  if (!own) {
    std::string problem;
    dir = platform::open_object_home(home_uid_, problem);
    if (dir < 0) {
      logger_.error("FIFO %s has no place: %s", path, problem.c_str());
      return nullptr;
    }
  }
  const string_t file =
      string_t::format("%s_%d", name_.with_suffix("subevt").plain_name().c_str(), index);
  const auto open_fifo = [&](int flags) {
    flags |= O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    return dir >= 0 ? ::openat(dir, file.c_str(), flags) : ::open(path, flags);
  };
  struct dir_closer_t {
    int fd;
    ~dir_closer_t() {
      if (fd >= 0) ::close(fd);
    }
  } dir_closer{dir};
  // Never through a link, and never somebody else's object.
  fifo->read_fd = open_fifo(O_RDONLY);
  if (fifo->read_fd < 0) {
    logger_.error("cannot open FIFO %s for reading: %s", path, std::strerror(errno));
    return nullptr;
  }
  struct stat read_st {};
  const bool fifo_ok =
      ::fstat(fifo->read_fd, &read_st) == 0 && S_ISFIFO(read_st.st_mode) && read_st.st_nlink == 1;
  if (!fifo_ok ||
      (read_st.st_uid != ::geteuid() && read_st.st_uid != 0 && read_st.st_uid != home_uid_)) {
    logger_.error("%s is not a FIFO of this user", path);
    return nullptr;
  }
  if (!made && (read_st.st_mode & 0022 & ~static_cast<mode_t>(permissions_)) != 0) {
    logger_.error("FIFO %s is writable by other users (mode %o); not used", path,
                  static_cast<unsigned>(read_st.st_mode & 07777));
    return nullptr;
  }
  fifo->write_fd = open_fifo(O_WRONLY);
  if (fifo->write_fd < 0) {
    logger_.error("cannot open FIFO %s for writing: %s", path, std::strerror(errno));
    return nullptr;
  }
  struct stat write_st {};
  if (::fstat(fifo->write_fd, &write_st) != 0 || write_st.st_dev != read_st.st_dev ||
      write_st.st_ino != read_st.st_ino) {
    logger_.error("FIFO %s was replaced while it was opened", path);
    return nullptr;
  }
  // Exactly the caller's bits, whatever the file-creation mask.
  if (made && ::fchmod(fifo->read_fd, static_cast<mode_t>(permissions_)) != 0) {
    logger_.warning("cannot set the mode of FIFO %s: %s", path, std::strerror(errno));
  }
  return fifo;
}

named_event_t::fifo_t& named_event_t::fifo_at(std::uint32_t index) {
  auto it = fifos_.begin();
  for (std::uint32_t i = 0; i < index; ++i) it.next();
  return *it.value();
}

bool named_event_t::give_to(std::uint32_t uid) {
  if (!is_open()) return false;
  lock_guard_t guard(lock_);
  for (std::unique_ptr<fifo_t>& fifo : fifos_) {
    if (::fchown(fifo->read_fd, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) {
      logger_.error("FIFO %s not handed to user %u: %s", fifo->path.c_str(), uid,
                    std::strerror(errno));
      return false;
    }
  }
  return true;
}

void named_event_t::close() {
  fifo_count_ = 0;
  fifos_.clear();
  opened_ = false;
}

void named_event_t::signal() {
  if (!is_open()) logger_.explode("signal on a closed named event");
  static constexpr char byte = '*';
  const auto write_one = [&](fifo_t& fifo) {
    for (;;) {
      if (::write(fifo.write_fd, &byte, 1) == 1) return true;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return false;
      logger_.explode("cannot signal FIFO %s: %s", fifo.path.c_str(), std::strerror(errno));
    }
  };
  for (std::unique_ptr<fifo_t>& fifo : fifos_) {
    if (write_one(*fifo)) return;
  }
  // Every FIFO is full: one more try at one of them, at random.
  std::uint32_t index = 0;
  try {
    index = random_below(fifo_count_);
  } catch (const std::exception&) {
    index = 0;
  }
  write_one(fifo_at(index));
}

std::int32_t named_event_t::wait_for(std::uint32_t milliseconds) {
  if (!is_open()) logger_.explode("wait on a closed named event");
  if (fifo_count_ > 1) logger_.explode("wait on a named event with %u FIFOs", fifo_count_);
  fifo_t& fifo = fifo_at(0);
  const std::int32_t waited = wait_readable(fifo.read_fd, milliseconds);
  if (waited == wait_error) {
    logger_.error("wait on FIFO %s failed: %s", fifo.path.c_str(), std::strerror(errno));
  }
  if (waited != wait_signalled) return waited;
  char byte = 0;
  if (::read(fifo.read_fd, &byte, 1) != 1) {
    logger_.error("read from FIFO %s failed: %s", fifo.path.c_str(), std::strerror(errno));
    return wait_error;
  }
  return wait_signalled;
}

std::int32_t named_event_t::primary_fd() { return fd(0); }

void named_event_t::reset(std::uint32_t worker_index) {
  if (!is_open()) logger_.explode("reset on a closed named event");
  if (worker_index >= fifo_count_) {
    logger_.explode("reset of FIFO %u of a named event with %u", worker_index, fifo_count_);
  }
  fifo_t& fifo = fifo_at(worker_index);
  char byte = 0;
  if (::read(fifo.read_fd, &byte, 1) < 0) {
    logger_.error("read from FIFO %s failed: %s", fifo.path.c_str(), std::strerror(errno));
  }
}

void named_event_t::set_worker_count(std::uint32_t count) {
  if (!is_open()) logger_.explode("worker count of a closed named event");
  lock_guard_t guard(lock_);
  if (fifo_count_ >= count) {
    logger_.error("named event %s has %u FIFOs already, %u asked", name_.plain_name().c_str(),
                  fifo_count_, count);
    return;
  }
  for (std::uint32_t index = fifos_.count(); index < count; ++index) {
    std::unique_ptr<fifo_t> fifo = make_fifo(index);
    if (!fifo) logger_.explode("cannot add FIFO %u to named event", index);
    fifos_.push_back(std::move(fifo));
  }
  fifo_count_ = count;
}

std::int32_t named_event_t::fd(std::uint32_t worker_index) {
  if (!is_open()) logger_.explode("descriptor of a closed named event");
  if (worker_index >= fifo_count_) {
    logger_.explode("FIFO %u of a named event with %u", worker_index, fifo_count_);
  }
  lock_guard_t guard(lock_);
  return fifo_at(worker_index).read_fd;
}

}  // namespace base
