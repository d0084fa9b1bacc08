#include "platform/managed_prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "platform/trim.h"
#include "platform/trusted_directory.h"

namespace platform {

namespace {

std::mutex g_source_lock;
managed_prefs_source_t g_source;

// A policy file: owned by the expected user and writable by nobody else.
bool trusted_file(const struct stat& st, std::uint32_t owner_uid) {
  return st.st_uid == owner_uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void parse(std::string_view text, std::vector<managed_pref_t>& entries) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim_blanks(line.substr(0, equals));
    if (name.empty()) continue;
    entries.push_back({std::string(name), std::string(trim_blanks(line.substr(equals + 1))), true});
  }
}

class fd_guard_t {
 public:
  explicit fd_guard_t(int fd) : fd_(fd) {}
  ~fd_guard_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_guard_t(const fd_guard_t&) = delete;
  fd_guard_t& operator=(const fd_guard_t&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

const char* managed_prefs_status_name(managed_prefs_status_t status) {
  switch (status) {
    case managed_prefs_status_t::ok:
      return "ok";
    case managed_prefs_status_t::missing:
      return "missing";
    case managed_prefs_status_t::untrusted:
      return "untrusted";
    case managed_prefs_status_t::unreadable:
      return "unreadable";
    case managed_prefs_status_t::too_large:
      return "too_large";
  }
  return "unknown";
}

std::string managed_prefs_path(const std::string& product) {
  // Never below KORVANE_ROOT: the variable would let a user choose the
  // policy that binds them.
  return "/etc/" + product + "/managed.conf";
}

managed_prefs_t read_managed_prefs_file(const std::string& path, std::uint32_t owner_uid) {
  managed_prefs_t result;
  // O_NOFOLLOW: a link could point the reader at a file nobody vetted;
  // O_NONBLOCK: opening a FIFO must not hang the reader.
  fd_guard_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    result.status = errno == ENOENT  ? managed_prefs_status_t::missing
                    : errno == ELOOP ? managed_prefs_status_t::untrusted
                                     : managed_prefs_status_t::unreadable;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.status = managed_prefs_status_t::unreadable;
    return result;
  }
  if (!S_ISREG(st.st_mode) || !trusted_file(st, owner_uid) ||
      !is_trusted_directory(directory_of(path), owner_uid)) {
    result.status = managed_prefs_status_t::untrusted;
    return result;
  }
  if (static_cast<std::uint64_t>(st.st_size) > k_managed_prefs_max_size) {
    result.status = managed_prefs_status_t::too_large;
    return result;
  }
  std::string text;
  char chunk[4096];
  // The size may change under us; never hold more than the limit.
  while (text.size() <= k_managed_prefs_max_size) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.status = managed_prefs_status_t::unreadable;
      return result;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (text.size() > k_managed_prefs_max_size) {
    result.status = managed_prefs_status_t::too_large;
    return result;
  }
  std::string_view body(text);
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  parse(body, result.entries);
  result.status = managed_prefs_status_t::ok;
  return result;
}

managed_prefs_t managed_prefs(const std::string& product) {
  managed_prefs_source_t source;
  {
    std::lock_guard<std::mutex> guard(g_source_lock);
    source = g_source;
  }
  if (source) return source(product);
  return read_managed_prefs_file(managed_prefs_path(product), 0);
}

void set_managed_prefs_source(managed_prefs_source_t source) {
  std::lock_guard<std::mutex> guard(g_source_lock);
  g_source = std::move(source);
}

}  // namespace platform
