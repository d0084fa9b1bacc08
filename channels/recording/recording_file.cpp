#include "channels/recording/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error/exception.h"
#include "base/files/fd_io.h"
#include "platform/home_dir.h"

namespace app {

namespace {

class fd_guard_t {
 public:
  explicit fd_guard_t(int fd) : fd_(fd) {}
  ~fd_guard_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_guard_t(const fd_guard_t&) = delete;
  fd_guard_t& operator=(const fd_guard_t&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

base::string_t system_error(const char* what, const base::string_t& path, int error_number) {
  return base::string_t::format("%s %s: %s", what, path.c_str(), std::strerror(error_number));
}

}  // namespace

base::string_t recording_file_t::name_for(const base::string_t& pattern, std::uint32_t index) {
  std::string text(pattern.c_str(), pattern.length());
  const std::size_t at = text.find("%i");
  if (at == std::string::npos) return {};
  std::string name = text.substr(0, at) + std::to_string(index) + text.substr(at + 2);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return base::string_t(name.c_str());
}

bool recording_file_t::create(const base::string_t& directory, const base::string_t& pattern,
                              const recording_owner_t& owner, base::string_t& error) {
  close();
  if (name_for(pattern, 0).empty()) {
    error = base::string_t::format("recording name \"%s\" has no index", pattern.c_str());
    return false;
  }
  fd_guard_t dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    error = system_error("cannot open folder", directory, errno);
    return false;
  }
  const platform::process_identity_t self = platform::process_identity();
  const auto uid = owner.uid >= 0 ? static_cast<uid_t>(owner.uid) : static_cast<uid_t>(self.uid);
  // A user given without a group keeps the group the file is made with.
  const auto gid = owner.gid >= 0   ? static_cast<gid_t>(owner.gid)
                   : owner.uid >= 0 ? static_cast<gid_t>(-1)
                                    : static_cast<gid_t>(self.gid);
  struct stat dir_info {};
  if (::fstat(dir.get(), &dir_info) != 0) {
    error = system_error("cannot examine folder", directory, errno);
    return false;
  }
  if (dir_info.st_uid != uid) {
    error = base::string_t::format("folder %s does not belong to user %u", directory.c_str(),
                                   static_cast<unsigned>(uid));
    return false;
  }
  for (std::uint32_t index = 0; index < index_count; ++index) {
    const base::string_t name = name_for(pattern, index);
    const int fd =
        ::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const base::string_t path = directory + "/" + name;
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = system_error("cannot create", path, errno);
      return false;
    }
    fd_guard_t file(fd);
    if (self.uid == 0 && uid != 0 && ::fchown(fd, uid, gid) != 0) {
      error = system_error("cannot hand over", path, errno);
      ::unlinkat(dir.get(), name.c_str(), 0);
      return false;
    }
    fd_ = file.release();
    path_ = path;
    return true;
  }
  error = base::string_t::format("every recording name of \"%s\" in %s is taken", pattern.c_str(),
                                 directory.c_str());
  return false;
}

void recording_file_t::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void recording_file_t::append(const void* data, std::uint32_t size) {
  if (fd_ < 0) throw base::file_io_exception_t(path_, base::io_invalid_handle);
  if (!base::write_all(fd_, data, size)) {
    throw base::file_io_exception_t(path_, base::io_result_from_errno(errno));
  }
}

void recording_file_t::write_at(std::uint64_t offset, const void* data, std::uint32_t size) {
  if (fd_ < 0) throw base::file_io_exception_t(path_, base::io_invalid_handle);
  if (!base::pwrite_all(fd_, data, size, static_cast<off_t>(offset))) {
    throw base::file_io_exception_t(path_, base::io_result_from_errno(errno));
  }
}

}  // namespace app
