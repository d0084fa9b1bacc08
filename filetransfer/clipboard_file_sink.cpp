/*
 * Creates one file below an open folder descriptor and fills it from numbered blocks that may
 * arrive out of order. A block goes first into early_; take() then drains the run that starts at
 * next_ to disk, so the file only grows at its end and the callback hears the indexes in rising
 * order. Both ending states are final: after complete or failed, take() returns the state and
 * touches nothing.
 */
#include "filetransfer/clipboard_file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/error/io_result.h"
#include "base/files/fd_io.h"
#include "filetransfer/relative_path.h"

namespace app {

std::unique_ptr<clipboard_file_sink_t> clipboard_file_sink_t::create(int folder_fd,
                                                                     const base::string_t& name,
                                                                     std::uint64_t size,
                                                                     written_t written,
                                                                     std::int32_t& error) {
  int parent_fd = -1;
  std::string leaf;
  error = open_parent_at(folder_fd, name, parent_fd, leaf);
  if (error != base::io_ok) return nullptr;
  // The paste folder is fresh: an entry there already is a name given twice.
  const int fd =
      ::openat(parent_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // Saved before close(), which may change errno.
  const int open_errno = errno;
  ::close(parent_fd);
  if (fd < 0) {
    error = base::io_result_from_errno(open_errno);
    return nullptr;
  }
  return std::unique_ptr<clipboard_file_sink_t>(
      new clipboard_file_sink_t(fd, size, std::move(written)));
}

clipboard_file_sink_t::clipboard_file_sink_t(int fd, std::uint64_t size, written_t written)
    : fd_(fd), size_(size), written_cb_(std::move(written)) {}

clipboard_file_sink_t::~clipboard_file_sink_t() {
  if (fd_ >= 0) ::close(fd_);
}

// Drops the waiting blocks. Bytes written so far stay in the file, and the descriptor stays open
// until the destructor.
clipboard_file_sink_t::state_t clipboard_file_sink_t::fail() {
  state_ = state_t::failed;
  early_.clear();
  early_bytes_ = 0;
  return state_;
}

clipboard_file_sink_t::state_t clipboard_file_sink_t::take(std::uint32_t block,
                                                           const std::uint8_t* data,
                                                           std::size_t size) {
  if (state_ != state_t::filling) return state_;
  // Written already, or further ahead than the sender may run.
  if (block < next_ || block - next_ >= window) return fail();
  // A waiting block that comes again replaces its old bytes, so those leave the sum first: with 6
  // bytes waiting, resending a block of 3 counts 6 - 3 + 3 = 6.
  auto replaced = early_.find(block);
  const std::uint64_t replaced_bytes = replaced == early_.end() ? 0 : replaced->second.size();
  if (written_ + early_bytes_ - replaced_bytes + size > size_) return fail();
  early_bytes_ = early_bytes_ - replaced_bytes + size;
  early_[block] = std::vector<std::uint8_t>(data, data + size);
  for (auto at = early_.find(next_); at != early_.end(); at = early_.find(next_)) {
    const std::vector<std::uint8_t>& bytes = at->second;
    if (!bytes.empty() &&
        !base::pwrite_all(fd_, bytes.data(), bytes.size(), static_cast<off_t>(written_))) {
      return fail();
    }
    // bytes refers into the map entry, so both counts are updated before the erase. written_ is
    // also the next write's offset.
    written_ += bytes.size();
    early_bytes_ -= bytes.size();
    early_.erase(at);
    const std::uint32_t done = next_++;
    if (written_cb_) written_cb_(done);
  }
  // An empty file completes with its one empty block.
  if (written_ == size_ && next_ > 0) state_ = state_t::complete;
  return state_;
}

}  // namespace app
