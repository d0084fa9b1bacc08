#include "service/handler/trace_collection.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "base/logging/log_file.h"
#include "config/locations/data_locations.h"
#include "service/handler/owned_fd.h"

namespace app {
namespace {

using fd_t = owned_fd_t;

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

bool is_allowed_source(const std::string& source, const std::vector<std::string>& allowed) {
  const std::string real = real_path(source);
  if (real.empty()) return false;
  for (const std::string& candidate : allowed) {
    if (!candidate.empty() && real_path(candidate) == real) return true;
  }
  return false;
}

// The requester may put a folder there: its own directory, or a shared
// sticky one such as /tmp. Root may use any directory.
bool may_write_into(const struct stat& dir, std::uint32_t uid) {
  if (uid == 0) return true;
  if (dir.st_uid == uid) return true;
  return (dir.st_mode & S_IWOTH) != 0 && (dir.st_mode & S_ISVTX) != 0;
}

std::uint32_t group_of(std::uint32_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return uid;
  }
  return entry.pw_gid;
}

// 0 or the errno of the first failing step; every descriptor is closed.
int copy_into(int folder, const std::string& source, const std::string& name, std::uint32_t uid,
              std::uint32_t gid) {
  fd_t in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.ok()) return errno;
  fd_t out(
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return errno;
  if (::geteuid() == 0 && ::fchown(out.get(), uid, gid) != 0) return errno;
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(in.get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), block + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
  }
}

}  // namespace

std::string path_base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> own_trace_files() {
  std::vector<std::string> files{base::log_path().c_str()};
  for (const char* name : {"connection_trace.txt", "file_transfer_trace.txt"}) {
    files.emplace_back(data_locations::trace_path(name).c_str());
    files.emplace_back(data_locations::system_data_path(name).c_str());
  }
  return files;
}

std::optional<std::string> collect_traces(const trace_request_t& request, base::logger_t& log) {
  struct stat info;
  if (::stat(request.source.c_str(), &info) != 0) {
    log.warning("Trace collection: no source file %s", request.source.c_str());
    return std::nullopt;
  }
  struct stat link_info;
  if (::lstat(request.source.c_str(), &link_info) != 0 || !S_ISREG(link_info.st_mode) ||
      !is_allowed_source(request.source, request.allowed_sources)) {
    log.warning("Trace collection: %s is not a log or trace file of this program; refused",
                request.source.c_str());
    return std::nullopt;
  }
  fd_t destination(::open(request.destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!destination.ok() || ::fstat(destination.get(), &info) != 0) {
    log.warning("Trace collection: no destination directory %s", request.destination.c_str());
    return std::nullopt;
  }
  if (!may_write_into(info, request.uid)) {
    log.warning("Trace collection: user %u may not write into %s; refused", request.uid,
                request.destination.c_str());
    return std::nullopt;
  }
  const std::string name = "Korvane_Traces_" + request.timestamp;
  const std::string folder_path = request.destination + "/" + name;
  // Exclusive: an existing folder or a link in its place is refused.
  if (::mkdirat(destination.get(), name.c_str(), 0700) != 0) {
    log.warning("Trace collection: cannot create %s (%s)", folder_path.c_str(),
                std::strerror(errno));
    return std::nullopt;
  }
  fd_t folder(
      ::openat(destination.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.ok()) {
    log.warning("Trace collection: cannot open %s (%s)", folder_path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  const std::uint32_t gid = group_of(request.uid);
  if (::geteuid() == 0 && ::fchown(folder.get(), request.uid, gid) != 0) {
    log.warning("Trace collection: cannot give %s to user %u (%s)", folder_path.c_str(),
                request.uid, std::strerror(errno));
  }
  std::vector<std::string> sources{request.source};
  if (!request.log_path.empty() && request.log_path != request.source) {
    sources.push_back(request.log_path);
  }
  for (const std::string& source : sources) {
    const int failed = copy_into(folder.get(), source, path_base_name(source), request.uid, gid);
    if (failed != 0) {
      log.warning("Trace collection: copy of %s failed (%d, %s)", source.c_str(), failed,
                  std::strerror(failed));
    }
  }
  log.info("Traces collected in %s", folder_path.c_str());
  return folder_path;
}

struct trace_collector_t::slot_t {
  std::mutex mutex;
  fiber::fiber_ref_t target;
};

trace_collector_t::trace_collector_t(work_t work, base::logger_t& log)
    : slot_(std::make_shared<slot_t>()) {
  slot_->target = fiber::fiber_ref_t(fiber::current());
  const void* self = this;
  try {
    thread_ = std::thread([slot = slot_, work = std::move(work), self] {
      auto* result = new traces_collected_msg_t(self);
      const fiber::msg_ref_t message(result);
      result->folder = work();
      const std::lock_guard<std::mutex> lock(slot->mutex);
      // The fiber reference is let go on the owner's side, in the destructor.
      if (slot->target) fiber::post(slot->target.get(), message);
    });
  } catch (const std::system_error& error) {
    log.error("No thread for the trace collection: %s", error.what());
    fiber::post(fiber::current(), fiber::msg_ref_t(new traces_collected_msg_t(self)));
  }
}

trace_collector_t::~trace_collector_t() {
  {
    const std::lock_guard<std::mutex> lock(slot_->mutex);
    slot_->target.reset();
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
