#pragma once
// Reads a session recording: the header once, then the records of the
// viewer's direction one at a time. Every length is held to the bytes the
// file still has and to fixed caps before anything is allocated; the header
// checksum and counters are not relied on.

#include <cstdint>

#include "base/files/file.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "channels/recording/recording_format.h"

namespace app {

class recording_reader_t {
 public:
  enum open_result_t : std::int32_t {
    open_ready = 0,
    open_missing = 1,  // cannot be opened
    open_damaged = 2,  // read error or short file
    open_invalid = 3,  // not a recording, or a version or flag we do not know
  };
  enum next_result_t : std::int32_t {
    next_record = 0,
    next_end = 1,       // end of the file, also inside a cut-off last record
    next_bad_head = 2,  // a head longer than 1024 bytes or one that does not parse
    next_too_long = 3,  // a payload beyond the cap
    next_error = 4,     // the system failed a read or seek
  };

  recording_reader_t();
  recording_reader_t(const recording_reader_t&) = delete;
  recording_reader_t& operator=(const recording_reader_t&) = delete;

  std::int32_t open(const base::string_t& path);
  // A recording another process opened and handed over; the reader owns
  // `fd` from here on, whatever the result. `name` is for the logs.
  std::int32_t open_descriptor(int fd, const base::string_t& name);
  void close() { file_.close(); }
  bool is_open() const { return file_.is_open(); }
  const recording_header_t& header() const { return header_; }
  std::uint64_t records_start() const { return records_start_; }

  bool rewind();
  // The next record of direction 0; records of direction 1 are skipped.
  std::int32_t next(base::auto_blob_t& packet, std::uint64_t& time_ms);
  base::io_result_t last_error() const { return error_; }

 private:
  std::int32_t read_header(const base::string_t& name);
  // False with error_ at a failure, or with io_end_of_file when short.
  bool read_exact(void* out, std::uint32_t n);

  base::logger_t logger_;
  base::file_t file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  recording_header_t header_;
  std::uint64_t records_start_ = 0;
  base::io_result_t error_ = base::io_ok;
};

}  // namespace app
