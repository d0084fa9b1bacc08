#pragma once
// Opens a folder and hands its entries one by one to a sink, "." and ".."
// left out; names of files that no pattern of the filter matches are
// skipped, folders never.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "protocol/records/file_info.h"

namespace app {

class entry_sink_t {
 public:
  virtual ~entry_sink_t() = default;
  virtual void on_entry(const file_info_t& entry) = 0;
};

// Wildcard patterns separated by "," or ";" ("*" any run, "?" one
// character), tried against the lower-cased base name; empty pieces are
// skipped and an empty filter takes everything.
bool filter_accepts(const base::string_t& filter, const base::string_t& name);

class dir_reader_t {
 public:
  explicit dir_reader_t(entry_sink_t* sink);
  ~dir_reader_t();
  dir_reader_t(const dir_reader_t&) = delete;
  dir_reader_t& operator=(const dir_reader_t&) = delete;

  // Opens the folder and delivers its first accepted record; gives an io
  // result code.
  std::int32_t open(const base::string_t& folder, const base::string_t& filter);
  // Reads one more record (delivering it when accepted); false at the end,
  // which closes the folder.
  bool next();
  bool is_open() const { return dir_ != nullptr; }
  void close();

 private:
  // Gives true when a record was read (accepted or not).
  bool read_record(std::int32_t& error_number);

  entry_sink_t* sink_;
  base::logger_t logger_;
  void* dir_ = nullptr;
  base::string_t folder_;
  base::string_t filter_;
};

}  // namespace app
