/*
 * Implements an event shared by name between processes as a FIFO of which each opener holds both
 * ends. Opening checks the name, gets a descriptor of the private directory, makes the FIFO if it
 * is missing and verifies what was really opened before any use. A pending byte is the signalled
 * state: signal drains one and writes one, reset drains one. A failed open leaves the event
 * closed, with both descriptors at -1.
 */
#include "rpc/events/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/strings/key_prefix.h"
#include "platform/object_home.h"
#include "rpc/core/except.h"
#include "rpc/events/event_descriptor.h"

namespace quiver {
namespace {

// The FIFOs' directory among this user's objects; empty (after a log line)
// when there is none to trust.
base::string_t private_directory(base::logger_t* logger) {
  const platform::object_home_t dir = platform::private_object_directory(
      base::string_t::format("%s_gevt", base::key_prefix()).c_str());
  if (dir.path.empty() && logger != nullptr) {
    logger->error("no private directory for events: %s", dir.problem.c_str());
  }
  return base::string_t(dir.path.c_str());
}

// The name becomes part of one directory entry, so a slash is refused, and 200 characters leave
// space for the prefix in front of it.
bool is_file_name(const base::string_t& name) {
  return !name.empty() && name.length() <= 200 && name.find("/") == base::string_t::npos &&
         name != base::string_t(".") && name != base::string_t("..");
}

}  // namespace

named_event_t::named_event_t() : logger_("named_event") {}

named_event_t::~named_event_t() { close(); }

base::string_t named_event_t::fifo_path(const base::string_t& name) {
  const base::string_t dir = private_directory(nullptr);
  if (dir.empty()) return dir;
  return base::string_t::format("%s/%s_gevt_%s", dir.c_str(), base::key_prefix(), name.c_str());
}

bool named_event_t::open(const base::string_t& name) {
  return open_among(name, static_cast<std::uint32_t>(::geteuid()));
}

bool named_event_t::open_among(const base::string_t& name, std::uint32_t home_uid) {
  // Opening again replaces the earlier FIFO; the old one is given up even if the new name turns
  // out to be bad.
  close();
  if (!is_file_name(name)) {
    logger_.error("event name %s cannot name a file", name.c_str());
    return false;
  }
  // Through a descriptor of the directory: another user's is root's to
  // use only so, and the FIFOs root makes there are that user's.
  std::string problem;
  const int dir = platform::open_private_object_directory(
      home_uid, base::string_t::format("%s_gevt", base::key_prefix()).c_str(), problem);
  if (dir < 0) {
    logger_.error("no private directory for events: %s", problem.c_str());
    return false;
  }
  const base::string_t file =
      base::string_t::format("%s_gevt_%s", base::key_prefix(), name.c_str());
  const bool opened = open_in(dir, file, home_uid);
  ::close(dir);
  // open_in may stop with one or both ends open; they are closed here and not on each of its error
  // paths.
  if (!opened) close();
  return opened;
}

bool named_event_t::open_in(int dir, const base::string_t& file, std::uint32_t home_uid) {
  const char* name = file.c_str();
  if (::geteuid() == 0 && home_uid != 0) {
    // Another user's: made the user's before it has its name.
    const int made =
        platform::make_handed_entry(dir, name, home_uid, false, [](int at, const char* temp) {
          if (::mkfifoat(at, temp, 0600) != 0) return -1;
          return ::openat(at, temp, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        });
    if (made >= 0) ::close(made);
    // An entry that already exists is no failure; it goes through the same checks below as a new
    // one.
    if (made < 0 && errno != EEXIST) {
      logger_.error("cannot make FIFO %s: %s", name, std::strerror(errno));
      return false;
    }
  }
  // Whoever comes first makes the FIFO and the others get EEXIST, so processes may open the same
  // name at the same time.
  if (::mkfifoat(dir, name, 0600) != 0 && errno != EEXIST) {
    logger_.error("cannot make FIFO %s: %s", name, std::strerror(errno));
    return false;
  }
  // The read end first: a non-blocking write-only open fails without a reader.
  read_fd_ =
      keep_off_descriptor_zero(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Judged on the open descriptor, so the answer is about the file in use and not about whatever
  // the name points to later. It has to be a FIFO with a single link and no write permission for
  // group or others: 0600 passes, 0620 fails because 0620 & 0022 is 0020.
  if (read_fd_ < 0 || ::fstat(read_fd_, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_nlink != 1 ||
      (st.st_mode & 0022) != 0 ||
      (st.st_uid != home_uid && st.st_uid != ::geteuid() && st.st_uid != 0)) {
    logger_.error("cannot open FIFO %s of this user: %s", name, std::strerror(errno));
    return false;
  }
  // Root may meet a FIFO that belongs to root; it is passed on to the home user, with the group
  // left as it is.
  if (st.st_uid != home_uid && ::geteuid() == 0 &&
      ::fchown(read_fd_, static_cast<uid_t>(home_uid), static_cast<gid_t>(-1)) != 0) {
    logger_.error("FIFO %s not handed to user %u: %s", name, home_uid, std::strerror(errno));
    return false;
  }
  write_fd_ = ::openat(dir, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat wst {};
  // The name is looked up a second time for writing. Equal inode and device numbers prove that
  // both ends belong to the same FIFO.
  if (write_fd_ < 0 || ::fstat(write_fd_, &wst) != 0 || wst.st_ino != st.st_ino ||
      wst.st_dev != st.st_dev) {
    logger_.error("cannot open FIFO %s for writing: %s", name, std::strerror(errno));
    return false;
  }
  return true;
}

void named_event_t::close() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
  read_fd_ = write_fd_ = -1;
}

// Takes at most one byte and does not block: EAGAIN only says that nothing was pending.
void named_event_t::reset() {
  if (read_fd_ < 0) return;
  char byte;
  ssize_t n;
  do {
    n = ::read(read_fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != EAGAIN)
    logger_.error("cannot reset a named event: %s", std::strerror(errno));
}

void named_event_t::signal() {
  if (!is_open()) {
    logger_.verbose("signal on a closed named event");
    throw except_t(rc::e_fail);
  }
  // Draining first keeps the FIFO from filling up. Two signals with nobody waiting: the first
  // writes a byte, the second reads it and writes its own, so one byte is left and a waiter wakes
  // once.
  reset();
  const char byte = '*';
  ssize_t n;
  do {
    n = ::write(write_fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return;
  // A full FIFO is readable anyway, so waiters still see the event as signalled and the caller
  // gets no error.
  if (errno == EAGAIN) {
    logger_.warning("named event FIFO is full");
    return;
  }
  logger_.error("cannot signal a named event: %s", std::strerror(errno));
  throw except_t(rc::resource_error);
}

}  // namespace quiver
