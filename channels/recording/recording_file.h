#pragma once
// The descriptor of a new recording file. It is created only as a file that
// did not exist (never a link, never truncating), owner-only, inside a
// directory that is no link and belongs to the recorded user; as root the
// file is handed to that user. The name is the pattern with its first "%i"
// replaced by the first free index; nothing of the pattern is a format.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

struct recording_owner_t {
  static constexpr std::int64_t process_user = -1;
  // -1: the process's own effective ids (a gid of -1 beside a given uid:
  // the group the file is made with).
  std::int64_t uid = process_user;
  std::int64_t gid = process_user;
};

class recording_file_t {
 public:
  static constexpr std::uint32_t index_count = 999999;

  recording_file_t() = default;
  ~recording_file_t() { close(); }
  recording_file_t(const recording_file_t&) = delete;
  recording_file_t& operator=(const recording_file_t&) = delete;

  // False with `error` set (the descriptor stays closed) when the directory
  // is unfit, the pattern has no "%i", every index is taken or the system
  // refuses.
  bool create(const base::string_t& directory, const base::string_t& pattern,
              const recording_owner_t& owner, base::string_t& error);
  void close();
  bool is_open() const { return fd_ >= 0; }
  const base::string_t& path() const { return path_; }

  // Throw base::file_io_exception_t naming the path.
  void append(const void* data, std::uint32_t size);
  void write_at(std::uint64_t offset, const void* data, std::uint32_t size);

  // The file name for an index: the pattern's first "%i" replaced, every
  // '/' made '_' so that the name never leaves the directory; empty without
  // a "%i".
  static base::string_t name_for(const base::string_t& pattern, std::uint32_t index);

 private:
  int fd_ = -1;
  base::string_t path_;
};

}  // namespace app
