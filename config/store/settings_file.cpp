#include "config/store/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/error/io_result.h"
#include "base/files/fs.h"
#include "base/memory/memory.h"
#include "base/strings/string_ref.h"
#include "platform/trusted_directory.h"

namespace config {

namespace {

const char k_byte_order_mark[] = "\xEF\xBB\xBF";

base::string_t view_text(const base::string_ref_t& view) {
  return base::string_t(base::string_t::native, view.data() ? view.data() : "",
                        static_cast<int64_t>(view.length()));
}

void parse_line(base::string_ref_t line, config_table_t& table, base::logger_t& logger) {
  line.trim();
  if (line.starts_with('#')) return;
  int32_t equals = line.find('=', 0);
  if (equals < 0) {
    base::string_t text = view_text(line);
    logger.error("settings line without \"=\" skipped: \"%s\"", text.c_str());
    return;
  }
  base::string_ref_t key(line.data(), static_cast<uint32_t>(equals));
  base::string_ref_t value(line.data() + equals + 1, line.length() - equals - 1);
  key.trim();
  value.trim();
  table.set(view_text(key), view_text(value).unescaped());
}

// The directory part of a path; "." for a bare name.
std::string directory_of(const base::string_t& path) {
  return platform::directory_of(std::string_view(path.c_str(), path.length()));
}

bool sync_directory(const base::string_t& path, base::logger_t& logger) {
  std::string directory = directory_of(path);
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error_number = errno;
    logger.error("cannot open directory \"%s\" to sync it: %s", directory.c_str(),
                 base::io_result_name(base::io_result_from_errno(error_number)));
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  int error_number = errno;
  ::close(fd);
  if (!ok) {
    logger.error("sync of directory \"%s\" failed: %s", directory.c_str(),
                 base::io_result_name(base::io_result_from_errno(error_number)));
  }
  return ok;
}

}  // namespace

void parse_settings_text(const char* text, uint32_t length, config_table_t& table,
                         base::logger_t& logger) {
  if (text == nullptr) return;
  if (length >= 3 && std::memcmp(text, k_byte_order_mark, 3) == 0) {
    text += 3;
    length -= 3;
  }
  uint32_t start = 0;
  while (start < length) {
    const void* hit = std::memchr(text + start, '\n', length - start);
    uint32_t end = hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - text) : length;
    if (end > start) parse_line(base::string_ref_t(text + start, end - start), table, logger);
    start = end + 1;
  }
}

base::string_t format_settings_text(const config_table_t& table) {
  std::vector<const config_table_t::entry_t*> entries;
  entries.reserve(table.size());
  for (const config_table_t::entry_t& entry : table) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const config_table_t::entry_t* a, const config_table_t::entry_t* b) {
              return std::strcmp(a->key.c_str(), b->key.c_str()) < 0;
            });
  std::string text;
  for (const config_table_t::entry_t* entry : entries) {
    text += entry->key.c_str();
    text += '=';
    text += entry->value.escaped().c_str();
    text += '\n';
  }
  base::string_t result(base::string_t::native, text.data(), static_cast<int64_t>(text.size()));
  base::secure_zero(text.data(), static_cast<uint32_t>(text.size()));
  return result;
}

bool read_settings_file(base::file_t& file, config_table_t& table, base::logger_t& logger) {
  uint64_t size = file.size();
  if (file.last_error() != base::io_ok) {
    logger.error("cannot size settings file \"%s\": %s", file.path().c_str(),
                 base::io_result_name(file.last_error()));
    return false;
  }
  table.clear();
  if (size == 0) return true;
  if (size > k_settings_file_max_size) {
    logger.error("settings file \"%s\" is too large to read: %llu bytes", file.path().c_str(),
                 static_cast<unsigned long long>(size));
    return false;
  }
  if (!file.seek_to(0)) return false;
  std::vector<char> buffer(static_cast<size_t>(size));
  base::io_result_t error = base::io_ok;
  uint32_t got = file.read(buffer.data(), static_cast<uint32_t>(size), &error);
  if (got != size) {
    logger.error("short read of settings file \"%s\" (%u of %llu bytes): %s", file.path().c_str(),
                 got, static_cast<unsigned long long>(size), base::io_result_name(error));
    return false;
  }
  parse_settings_text(buffer.data(), got, table, logger);
  // The file may hold a secret (config_key_is_secret).
  base::secure_zero(buffer.data(), got);
  return true;
}

bool write_settings_file(base::file_t& file, const config_table_t& table, base::logger_t& logger) {
  const base::string_t path = file.path();
  if (table.empty()) {
    if (!file.truncate() || !file.sync()) {
      logger.error("cannot empty settings file \"%s\": %s", path.c_str(),
                   base::io_result_name(file.last_error()));
      return false;
    }
    logger.warning("settings file \"%s\" emptied: no settings left", path.c_str());
    return true;
  }

  base::string_t text = format_settings_text(table);
  base::string_t new_path = base::string_t::format("%s.new", path.c_str());
  base::file_t fresh;
  if (!fresh.open(new_path, base::file_t::read_write, base::file_t::create_always, 0,
                  k_settings_file_mode)) {
    logger.error("cannot create \"%s\": %s", new_path.c_str(),
                 base::io_result_name(fresh.last_error()));
    return false;
  }
  // An older file of that name keeps its mode through O_CREAT; the mode of
  // this file becomes the settings file's mode at the rename.
  if (::fchmod(fresh.fd(), k_settings_file_mode) != 0) {
    logger.error("cannot restrict \"%s\": %s", new_path.c_str(),
                 base::io_result_name(base::io_result_from_errno(errno)));
    fresh.close();
    base::delete_file(new_path);
    return false;
  }
  if (!fresh.lock(1)) {
    logger.error("cannot lock \"%s\": %s", new_path.c_str(),
                 base::io_result_name(fresh.last_error()));
    return false;
  }
  base::io_result_t error = base::io_ok;
  uint32_t written = fresh.write(text.c_str(), text.length(), &error);
  const uint32_t length = text.length();
  text.wipe();
  bool ok = true;
  if (written != length) {
    logger.error("short write of \"%s\": %u of %u bytes: %s", new_path.c_str(), written, length,
                 base::io_result_name(error));
    ok = false;
  } else if (!fresh.sync()) {
    logger.error("sync of \"%s\" failed: %s", new_path.c_str(),
                 base::io_result_name(fresh.last_error()));
    ok = false;
  }
  fresh.unlock();
  fresh.close();
  if (!ok) {
    base::delete_file(new_path);
    return false;
  }
  if (!file.replace_with(new_path)) {
    logger.error("cannot move \"%s\" over the settings file: %s", new_path.c_str(),
                 base::io_result_name(file.last_error()));
    base::delete_file(new_path);
    return false;
  }
  // The rename is durable only once the directory entry is on disk.
  return sync_directory(path, logger);
}

// Looser than platform::is_trusted_directory (logs, policies): the system
// data directory that holds "system.conf" and "service.conf" is made 0775
// for its group, so only a directory every user may write is refused here.
bool settings_directory_is_safe(const base::string_t& path, base::logger_t& logger) {
  std::string directory = directory_of(path);
  struct stat info;
  if (::stat(directory.c_str(), &info) != 0) return true;  // the open reports it
  if ((info.st_mode & S_IWOTH) == 0) return true;
  logger.error("settings directory \"%s\" is writable by every user; \"%s\" not used",
               directory.c_str(), path.c_str());
  return false;
}

}  // namespace config
