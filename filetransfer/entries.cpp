#include "filetransfer/entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/error/io_result.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

namespace {

// Mask bits the fill operations set: the three times and their companions.
constexpr std::uint32_t filled_mask = 0x77;
// The smallest entry on the wire: mask, attributes and an empty name.
constexpr std::uint32_t min_entry_bytes = 12;

std::uint64_t micros(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
}

bool last_component_hidden(const base::string_t& path) {
  const char* text = path.c_str();
  const char* last = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '/') last = p + 1;
  }
  return *last == '.';
}

// `status` is of the followed path; `link` tells whether the path itself is
// a symbolic link, which the type bits of a followed status cannot show.
// `at` and `relative` name the entry as the *at calls take it; `path`
// gives its last component.
std::uint32_t attributes_from_stat(const struct stat& status, bool link, int at,
                                   const char* relative, const base::string_t& path) {
  std::uint32_t out = file_info_t::attribute_permissions;
  switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
      out |= file_info_t::attribute_directory;
      break;
    case S_IFLNK:
      out |= file_info_t::attribute_symlink;
      break;
    case S_IFBLK:
      out |= file_info_t::attribute_block_device;
      break;
    case S_IFCHR:
      out |= file_info_t::attribute_char_device;
      break;
    case S_IFIFO:
      out |= file_info_t::attribute_fifo;
      break;
    case S_IFSOCK:
      out |= file_info_t::attribute_socket;
      break;
    default:
      break;
  }
  if (link) out |= file_info_t::attribute_symlink;
  if (::faccessat(at, relative, W_OK, 0) != 0) out |= file_info_t::attribute_read_only;
  const std::uint32_t mode = status.st_mode & 07777;
  for (std::uint32_t k = 0; k < 12; ++k) {
    if (mode & (1u << k)) out |= 1u << (22 - k);
  }
  if (last_component_hidden(path)) out |= file_info_t::attribute_hidden;
  return out;
}

// The status followed through a link, and whether the entry is one: one
// call for everything but links.
bool status_of(int at, const char* relative, struct stat& status, bool& link) {
  if (::fstatat(at, relative, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  link = S_ISLNK(status.st_mode);
  return !link || ::fstatat(at, relative, &status, 0) == 0;
}

void fill_times(file_info_t& entry, const struct stat& status) {
  entry.created = micros(status.st_ctim);
  entry.accessed = micros(status.st_atim);
  entry.modified = micros(status.st_mtim);
}

}  // namespace

entry_list_t make_entry_list() { return entry_list_t(new entry_list_data_t()); }
name_list_t make_name_list() { return name_list_t(new name_list_data_t()); }

file_info_t entry_from_dir_entry(const base::string_t& folder, const base::string_t& name,
                                 int folder_fd) {
  file_info_t entry(name);
  // Beside an open folder the name is looked up from there, not from the
  // root down again: a deep walk would pay for every level on every entry.
  const base::string_t path = folder_fd >= 0 ? name : folder + "/" + name;
  const int at = folder_fd >= 0 ? folder_fd : AT_FDCWD;
  struct stat status {};
  bool link = false;
  if (!status_of(at, path.c_str(), status, link)) return entry;
  fill_times(entry, status);
  entry.mask = filled_mask;
  entry.attributes = attributes_from_stat(status, link, at, path.c_str(), path);
  if (S_ISREG(status.st_mode)) {
    entry.size = static_cast<std::uint64_t>(status.st_size);
    entry.mask |= file_info_t::mask_size;
  }
  return entry;
}

std::int32_t fill_from_path(file_info_t& entry, const base::string_t& path) {
  struct stat status {};
  bool link = false;
  if (!status_of(AT_FDCWD, path.c_str(), status, link)) return base::io_result_from_errno(errno);
  fill_times(entry, status);
  entry.mask |= filled_mask;
  entry.attributes = attributes_from_stat(status, link, AT_FDCWD, path.c_str(), path);
  entry.size = static_cast<std::uint64_t>(status.st_size);
  if (entry.size != 0) entry.mask |= file_info_t::mask_size;
  return base::io_ok;
}

base::string_t entry_base_name(const file_info_t& entry) {
  const base::string_t& name = entry.name;
  if (name.empty()) return name;
  const std::uint32_t slash = name.rfind("/");
  if (slash == base::string_t::npos || slash + 1 == name.length()) return name;
  return name.substr(slash + 1);
}

void entry_prefix_name(file_info_t& entry, const base::string_t& prefix) {
  const bool ends_in_slash = !prefix.empty() && prefix.at(prefix.length() - 1) == '/';
  entry.name = ends_in_slash ? prefix + entry.name : prefix + "/" + entry.name;
}

base::string_t size_text(std::uint64_t count, bool octets, bool with_count) {
  static const char* const byte_units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  static const char* const octet_units[] = {"o", "Kio", "Mio", "Gio", "Tio", "Pio", "Eio"};
  const char* const* units = octets ? octet_units : byte_units;
  if (count < 1025) {
    return base::string_t::format("%llu %s", static_cast<unsigned long long>(count), units[0]);
  }
  double value = static_cast<double>(count);
  std::uint32_t index = 0;
  // 2^64 is below 1024^7, so the index stays inside the table.
  while (index < 6 && value / 1024.0 > 1024.0) {
    value /= 1024.0;
    ++index;
  }
  value /= 1024.0;
  ++index;
  base::string_t out = base::string_t::format("%.02lf %s", value, units[index]);
  if (with_count) {
    out += base::string_t::format(" (%llu %s)", static_cast<unsigned long long>(count),
                                  octets ? "o" : "B");
  }
  return out;
}

bool has_inner_nul(const base::string_t& name) {
  return std::strlen(name.c_str()) != name.length();
}

void write_entry_list(base::prot::data_writer_t& writer, const entry_list_t& list) {
  if (!list) {
    writer.write_varint32(0);
    return;
  }
  writer.write_varint32(static_cast<std::uint32_t>(list->size()));
  for (const file_info_t& entry : *list) entry.write(writer);
}

bool read_entry_list(base::prot::data_reader_t& reader, entry_list_t& list) {
  std::uint32_t count = 0;
  reader.read_varint32(count);
  if (reader.failed() || count > reader.remaining() / min_entry_bytes) return false;
  entry_list_t out = make_entry_list();
  for (std::uint32_t i = 0; i < count; ++i) {
    file_info_t entry;
    entry.read(reader);
    if (reader.failed() || has_inner_nul(entry.name)) return false;
    out->push_back(std::move(entry));
  }
  list = std::move(out);
  return true;
}

}  // namespace app
