#pragma once
// The entries of one folder, or of named entries with everything below the
// named folders, one entry per step: each folder comes before its contents
// and every name is relative to the top with "/" separators. A symbolic
// link is listed but never descended, so a link to an ancestor cannot loop.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "filetransfer/dir_reader.h"
#include "filetransfer/entries.h"

namespace app {

class directory_walker_t : public entry_sink_t {
 public:
  // Without names the folder's own entries are walked; `result` is shared
  // by every walker of one walk.
  directory_walker_t(const base::string_t& folder, const base::string_t& filter,
                     const entry_list_t& result, const name_list_t& names, bool recursive,
                     const base::string_t& prefix = base::string_t());
  ~directory_walker_t() override;
  directory_walker_t(const directory_walker_t&) = delete;
  directory_walker_t& operator=(const directory_walker_t&) = delete;

  // True once the walk is complete.
  bool step();
  void on_entry(const file_info_t& entry) override;
  // Of opening the top folder; 0 when names were given.
  std::int32_t result_code() const { return result_code_; }

 private:
  void step_names();
  void step_folder();

  base::logger_t logger_;
  bool recursive_;
  dir_reader_t reader_;
  base::string_t folder_;
  base::string_t filter_;
  base::string_t prefix_;
  entry_list_t result_;
  name_list_t names_;
  base::data::list_t<base::string_t>::const_iterator name_position_;
  bool names_started_ = false;
  std::unique_ptr<directory_walker_t> child_;
  std::int32_t result_code_ = 0;
  bool done_ = false;
};

}  // namespace app
