#include "platform/secret_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/paths.h"

namespace platform {

namespace {

class fd_t {
 public:
  explicit fd_t(int fd) : fd_(fd) {}
  ~fd_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_t(const fd_t&) = delete;
  fd_t& operator=(const fd_t&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Owned by the user and closed to everyone else.
bool owner_only(const struct stat& st, std::uint32_t owner_uid) {
  return st.st_uid == owner_uid && (st.st_mode & 077) == 0;
}

bool make_parents(const std::string& directory) {
  for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    const std::string parent = directory.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

bool is_valid_secret_name(const std::string& service) {
  if (service.empty() || service.size() > 200 || service.front() == '.') return false;
  for (const char c : service) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string system_secret_directory(const std::string& product) {
  return system_path("/var/lib/" + product + "/keychain");
}

file_secret_store_t::file_secret_store_t(std::string directory, std::uint32_t owner_uid)
    : directory_(std::move(directory)), owner_uid_(owner_uid) {}

std::int32_t file_secret_store_t::item_path(const std::string& service, bool create_directory,
                                            std::string& path) {
  if (static_cast<std::uint32_t>(::geteuid()) != owner_uid_) return secret_status_not_allowed;
  if (!is_valid_secret_name(service) || directory_.empty()) return secret_status_bad_name;
  if (create_directory) {
    if (!make_parents(directory_)) return secret_status_io;
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) return secret_status_io;
  }
  struct stat st {};
  if (::lstat(directory_.c_str(), &st) != 0) {
    return errno == ENOENT ? secret_status_not_found : secret_status_io;
  }
  if (!S_ISDIR(st.st_mode) || !owner_only(st, owner_uid_)) return secret_status_not_allowed;
  path = directory_ + "/" + service;
  return secret_status_ok;
}

std::int32_t file_secret_store_t::find(const std::string& service, std::string& data) {
  std::string path;
  const std::int32_t status = item_path(service, false, path);
  if (status != secret_status_ok) return status;
  fd_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? secret_status_not_found : secret_status_io;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return secret_status_io;
  if (!S_ISREG(st.st_mode) || !owner_only(st, owner_uid_)) return secret_status_not_allowed;
  if (static_cast<std::size_t>(st.st_size) > k_secret_max_size) return secret_status_io;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  data = std::move(text);
  return secret_status_ok;
}

std::int32_t file_secret_store_t::write_aside(const std::string& service, const std::string& data,
                                              std::string& path, std::string& temp) {
  if (data.size() > k_secret_max_size) return secret_status_io;
  const std::int32_t status = item_path(service, true, path);
  if (status != secret_status_ok) return status;
  temp = directory_ + "/.add-XXXXXX";
  fd_t fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return secret_status_io;
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), data)) {
    ::unlink(temp.c_str());
    return secret_status_io;
  }
  return secret_status_ok;
}

std::int32_t file_secret_store_t::add(const std::string& service, const std::string& data) {
  // Written aside and linked into place: the item appears whole or not at
  // all, and link() refuses an existing name atomically.
  std::string path, temp;
  const std::int32_t status = write_aside(service, data, path, temp);
  if (status != secret_status_ok) return status;
  std::int32_t result = secret_status_ok;
  if (::link(temp.c_str(), path.c_str()) != 0) {
    result = errno == EEXIST ? secret_status_duplicate : secret_status_io;
  }
  ::unlink(temp.c_str());
  return result;
}

std::int32_t file_secret_store_t::replace(const std::string& service, const std::string& data) {
  // rename() swaps the whole new file in: a reader sees the old or the new.
  std::string path, temp;
  const std::int32_t status = write_aside(service, data, path, temp);
  if (status != secret_status_ok) return status;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return secret_status_io;
  }
  return secret_status_ok;
}

std::int32_t file_secret_store_t::remove(const std::string& service) {
  std::string path;
  const std::int32_t status = item_path(service, false, path);
  if (status != secret_status_ok) return status;
  if (::unlink(path.c_str()) != 0)
    return errno == ENOENT ? secret_status_not_found : secret_status_io;
  return secret_status_ok;
}

std::int32_t memory_secret_store_t::find(const std::string& service, std::string& data) {
  std::lock_guard<std::mutex> guard(lock_);
  ++finds;
  auto found = items_.find(service);
  if (found == items_.end()) return secret_status_not_found;
  data = found->second;
  return secret_status_ok;
}

std::int32_t memory_secret_store_t::add(const std::string& service, const std::string& data) {
  std::lock_guard<std::mutex> guard(lock_);
  ++adds;
  if (!items_.emplace(service, data).second) return secret_status_duplicate;
  return secret_status_ok;
}

std::int32_t memory_secret_store_t::replace(const std::string& service, const std::string& data) {
  std::lock_guard<std::mutex> guard(lock_);
  ++adds;
  items_[service] = data;
  return secret_status_ok;
}

std::int32_t memory_secret_store_t::remove(const std::string& service) {
  std::lock_guard<std::mutex> guard(lock_);
  return items_.erase(service) != 0 ? secret_status_ok : secret_status_not_found;
}

}  // namespace platform
