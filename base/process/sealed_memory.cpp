/*
 * Shares an anonymous memory file between processes at a size that can no longer change. One side
 * makes the file with create and passes its descriptor on; the other takes that descriptor with
 * adopt, and both end in map. Each starts by closing what the object held, and a failure leaves it
 * closed.
 */
#include "base/process/sealed_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

namespace {

constexpr int size_seals = F_SEAL_SHRINK | F_SEAL_GROW;

}  // namespace

sealed_memory_t::sealed_memory_t() : logger_("sealed_memory") {}

sealed_memory_t::~sealed_memory_t() { close(); }

bool sealed_memory_t::create(std::uint32_t size) {
  close();
  fd_ = ::memfd_create("korvane-link", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0) {
    logger_.error("no memory file: %s", std::strerror(errno));
    return false;
  }
  // The size is set first, because F_SEAL_GROW would refuse to take the new file from 0 bytes to
  // its size.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      ::fcntl(fd_, F_ADD_SEALS, size_seals | F_SEAL_SEAL) != 0) {
    logger_.error("memory file not sized and sealed: %s", std::strerror(errno));
    close();
    return false;
  }
  return map(size);
}

bool sealed_memory_t::adopt(int fd, std::uint32_t size) {
  close();
  fd_ = fd;
  const int seals = ::fcntl(fd_, F_GET_SEALS);
  struct stat st {};
  // The seals are read before the size: once they hold, the size compared here cannot change
  // before the mapping.
  if (seals < 0 || (seals & size_seals) != size_seals || ::fstat(fd_, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(size)) {
    logger_.error("a handed memory file is not sealed at %u bytes; not used", size);
    close();
    return false;
  }
  return map(size);
}

bool sealed_memory_t::map(std::uint32_t size) {
  void* mapping =
      ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapping == MAP_FAILED) {
    logger_.error("memory file not mapped: %s", std::strerror(errno));
    close();
    return false;
  }
  mapping_ = mapping;
  size_ = size;
  return true;
}

void sealed_memory_t::close() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
  mapping_ = nullptr;
  size_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace base
