#include "session/outgoing/thumbnail_request.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/files/fd_io.h"
#include "base/logging/logger.h"

namespace app {

base::auto_blob_t stored_thumbnail_digest(const std::string& path) {
  if (path.empty()) return {};
  base::logger_t log("session.thumbnail");
  // Non-blocking: a pipe put in its place must not hold the session up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info {};
  std::vector<std::uint8_t> bytes;
  bool whole = false;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) >= thumbnail_file_limit) {
      log.warning("thumbnail %s of %lld bytes skipped", path.c_str(),
                  static_cast<long long>(info.st_size));
    } else {
      bytes.resize(static_cast<std::size_t>(info.st_size));
      // A file that shrinks meanwhile reads short and counts as none.
      const std::size_t got = base::pread_all(fd, bytes.data(), bytes.size(), 0);
      whole = got == bytes.size();
    }
  }
  ::close(fd);
  if (!whole || bytes.empty()) return {};
  base::auto_blob_t digest(SHA256_DIGEST_LENGTH);
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

thumbnail_packet_t own_thumbnail_request(const std::string& path) {
  return thumbnail_packet_t::request(thumbnail_width, thumbnail_height,
                                     stored_thumbnail_digest(path));
}

}  // namespace app
