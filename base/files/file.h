#pragma once
// The descriptor of a regular file, with io result codes. The last error is
// sticky: a failing operation stores its code and a succeeding one leaves it,
// except open (stores 0 on success) and replace_with and sync (clear it
// first). The throwing operations test it after their own I/O, so an error
// left by an earlier operation makes them throw.

#include <cstdint>

#include "base/error/io_result.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace base {

class file_t {
 public:
  // access
  static constexpr int32_t read_only = 0;
  static constexpr int32_t read_write = 1;
  // disposition: 0 the file must exist; 1 and 2 create it when missing;
  // 3 and 4 also empty an existing one. Other values act as 0.
  static constexpr int32_t open_existing = 0;
  static constexpr int32_t open_or_create = 1;
  static constexpr int32_t create_always = 3;

  file_t();
  // Opens at once; callers test is_open().
  file_t(const string_t& path, int32_t access, int32_t disposition, int32_t spare, int mode);
  ~file_t();
  file_t(const file_t&) = delete;
  file_t& operator=(const file_t&) = delete;

  // `mode` gives the permission bits of a newly created file; `spare` is
  // unused (callers pass 0).
  bool open(const string_t& path, int32_t access, int32_t disposition, int32_t spare, int mode);
  // Takes over an open descriptor (closed with the file); `name` stands in
  // for the path in logs. False for a negative descriptor.
  bool adopt(int fd, const string_t& name);
  void close();
  bool is_open() const { return fd_ >= 0; }
  const string_t& path() const { return path_; }
  int fd() const { return fd_; }
  io_result_t last_error() const { return last_error_; }

  // flock, shared for 0 and exclusive otherwise; waits until granted.
  bool lock(int32_t exclusive);
  bool unlock();

  uint64_t size();
  // Times in microseconds since 1970, applied in whole seconds; the first is
  // not used here. `mode` -1 leaves the permissions. Metadata is best effort:
  // the result is always true.
  bool set_times(uint64_t spare_time, uint64_t access_time, uint64_t modification_time,
                 int32_t mode);
  bool truncate();
  void resize(uint64_t length);

  // Writes until all n bytes went out or the system wrote nothing.
  uint32_t write(const void* data, uint32_t n, io_result_t* error = nullptr);
  void write_or_throw(const void* data, uint32_t n);
  uint32_t write_text(const string_t& text);
  // Reads until n bytes or the end of the file.
  uint32_t read(void* buffer, uint32_t n, io_result_t* error = nullptr);
  // One read; the end of the file throws with io_end_of_file.
  uint32_t read_or_throw(void* buffer, uint32_t n);

  uint64_t tell();
  // origin 0 from the start, 1 from the current position, 2 from the end;
  // any other value from the start.
  bool seek(int32_t offset, int32_t origin);
  bool seek_to(uint64_t offset);
  // Moves the file at `other_path` over this file's path.
  bool replace_with(const string_t& other_path);
  bool sync();

 private:
  bool fail(int error_number);
  [[noreturn]] void throw_error(io_result_t code) const;
  // The loop of read and write: `step` (bytes done) moves the rest once.
  template <class step_t>
  uint32_t transfer(uint32_t n, io_result_t* error, step_t step);

  logger_t logger_;
  io_result_t last_error_ = io_ok;
  string_t path_;
  int fd_ = -1;
};

}  // namespace base
