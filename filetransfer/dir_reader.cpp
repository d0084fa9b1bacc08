#include "filetransfer/dir_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error/io_result.h"
#include "filetransfer/entries.h"

namespace app {

namespace {

DIR* as_dir(void* handle) { return static_cast<DIR*>(handle); }

bool is_separator(char c) { return c == ',' || c == ';'; }

}  // namespace

bool filter_accepts(const base::string_t& filter, const base::string_t& name) {
  if (filter.empty()) return true;
  const char* f = filter.c_str();
  const std::uint32_t length = filter.length();
  // Lower-casing goes through wide characters: done once, and only when a
  // piece other than "*" (which takes any name) has to be tried.
  base::string_t lowered;
  bool lowered_made = false;
  std::uint32_t start = 0;
  while (start <= length) {
    std::uint32_t end = start;
    while (end < length && !is_separator(f[end])) ++end;
    if (end == start + 1 && f[start] == '*') return true;
    if (end > start) {
      if (!lowered_made) {
        const char* text = name.c_str();
        const char* base_name = text;
        for (const char* p = text; *p != '\0'; ++p) {
          if (*p == '/') base_name = p + 1;
        }
        lowered = base::string_t(base_name);
        lowered.to_lower();
        lowered_made = true;
      }
      if (lowered.matches(filter.substr(start, end - start))) return true;
    }
    start = end + 1;
  }
  return false;
}

dir_reader_t::dir_reader_t(entry_sink_t* sink) : sink_(sink), logger_("dir_reader") {}

dir_reader_t::~dir_reader_t() { close(); }

void dir_reader_t::close() {
  if (dir_ != nullptr) ::closedir(as_dir(dir_));
  dir_ = nullptr;
}

std::int32_t dir_reader_t::open(const base::string_t& folder, const base::string_t& filter) {
  close();
  folder_ = folder;
  filter_ = filter;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    const int error_number = errno;
    if (fd >= 0) ::close(fd);
    logger_.error("cannot open folder %s: errno %d", folder.c_str(), error_number);
    return base::io_result_from_errno(error_number);
  }
  dir_ = dir;
  std::int32_t error_number = 0;
  if (read_record(error_number)) return base::io_ok;
  close();
  if (error_number != 0) return base::io_result_from_errno(error_number);
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return base::io_ok;
  return base::io_file_not_found;
}

bool dir_reader_t::next() {
  if (dir_ == nullptr) return false;
  std::int32_t error_number = 0;
  if (read_record(error_number)) return true;
  if (error_number != 0) {
    logger_.error("reading folder %s failed: errno %d", folder_.c_str(), error_number);
  }
  close();
  return false;
}

bool dir_reader_t::read_record(std::int32_t& error_number) {
  errno = 0;
  const dirent* record = ::readdir(as_dir(dir_));
  if (record == nullptr) {
    error_number = errno;
    return false;
  }
  const base::string_t name(record->d_name);
  if (name == "." || name == "..") return true;
  if (record->d_type == DT_DIR || filter_.empty() || filter_accepts(filter_, name)) {
    sink_->on_entry(entry_from_dir_entry(folder_, name, ::dirfd(as_dir(dir_))));
    return true;
  }
  // A link or an unknown type may still be a folder, which is never filtered.
  if (record->d_type == DT_LNK || record->d_type == DT_UNKNOWN) {
    const file_info_t entry = entry_from_dir_entry(folder_, name, ::dirfd(as_dir(dir_)));
    if (entry.is_directory()) sink_->on_entry(entry);
  }
  return true;
}

}  // namespace app
