#pragma once
// Where a received entry lands: every name is walked below the open
// destination folder without following links. A file is written under a
// hidden temporary name beside its target and moved into place only when
// complete, so a failed or cancelled transfer leaves nothing behind and a
// replaced file stays whole until then.

#include <cstdint>
#include <functional>
#include <string>

#include "base/strings/string.h"
#include "protocol/records/file_info.h"

namespace app {

// The permission bits a received entry is created with: its own (or
// `fallback` when it carries none) without set-id or sticky bits; the
// system masks them with the umask as it creates the file.
std::uint32_t received_mode(std::int32_t unix_mode, std::uint32_t fallback);

// Creates the folder `name` under `base_fd` with mode 0755 (masked): io 10
// when any entry of that name exists, io 6 for a name that leaves the folder.
std::int32_t create_folder_at(int base_fd, const base::string_t& name);

class destination_file_t {
 public:
  // `draw` gives the random part of each temporary name (tests pick it).
  explicit destination_file_t(std::function<std::uint64_t()> draw = {});
  ~destination_file_t();
  destination_file_t(const destination_file_t&) = delete;
  destination_file_t& operator=(const destination_file_t&) = delete;

  // Opens the folder `name` lies in below `base_fd` and looks at the name:
  // io 10 when a non-folder entry (a link counts, never followed) is there,
  // 0 when nothing or a folder is, io 6 for a name that leaves the folder,
  // else the code of the failed open.
  std::int32_t locate(int base_fd, const base::string_t& name);
  // Makes the temporary file beside the located name with `mode`, a new
  // file of its own: a name already there, a link included, is never opened
  // but passed over for another draw.
  std::int32_t create(std::uint32_t mode);
  bool is_open() const { return fd_ >= 0; }
  // Bytes written so far: where the next block must begin.
  std::uint64_t position() const { return position_; }
  std::int32_t write(const void* data, std::uint32_t size);
  // Gives the file the times (microseconds, kept to whole seconds) and
  // moves it onto its name: over an existing file when `replace`, else io 10
  // when one appeared meanwhile. The temporary is gone afterwards either way.
  std::int32_t commit(bool replace, std::uint64_t accessed_us, std::uint64_t modified_us);
  // Removes the temporary; nothing when none is open.
  void discard();

 private:
  void close_all();

  std::function<std::uint64_t()> draw_;
  int parent_fd_ = -1;
  int fd_ = -1;
  std::string leaf_;
  std::string temporary_;
  std::uint64_t position_ = 0;
};

}  // namespace app
