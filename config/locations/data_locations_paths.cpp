#include "config/locations/data_locations_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/files/fd_io.h"
#include "base/files/fs.h"
#include "base/i18n/translation_format.h"
#include "platform/executable.h"
#include "platform/home_dir.h"
#include "platform/paths.h"

namespace app {

namespace {

// A tree deeper than this is left in part rather than risk the stack and
// the descriptor table.
constexpr int max_tree_depth = 256;

// Closes a descriptor it holds when it goes.
class fd_holder_t {
 public:
  explicit fd_holder_t(int fd) : fd_(fd) {}
  ~fd_holder_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_holder_t(const fd_holder_t&) = delete;
  fd_holder_t& operator=(const fd_holder_t&) = delete;
  int get() const { return fd_; }
  // Gives up ownership; a closing error is then the caller's.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool make_one_dir(const base::string_t& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Everything below the directory `dir_fd`; files and links are unlinked,
// subdirectories emptied but kept. Takes ownership of dir_fd.
void empty_directory(int dir_fd, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if ((name[0] == '.' && name[1] == '\0') ||
        (name[0] == '.' && name[1] == '.' && name[2] == '\0')) {
      continue;
    }
    struct stat info {};
    if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth >= max_tree_depth) continue;
      // O_NOFOLLOW: a directory swapped for a link meanwhile is not entered.
      const int child =
          ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) empty_directory(child, depth + 1);
    } else {
      ::unlinkat(::dirfd(dir), name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

base::string_t path_join(const base::string_t& dir, const base::string_t& name,
                         const base::string_t& sub) {
  base::string_t result(dir);
  if (!name.empty()) {
    result += "/";
    result += name;
  }
  if (!sub.empty()) {
    result += "/";
    result += sub;
  }
  return result;
}

bool make_dir(const base::string_t& path) { return make_one_dir(path); }

bool make_dirs_for(const base::string_t& dir, const base::string_t& name,
                   const base::string_t& sub) {
  if (name.empty()) return true;
  const base::string_t first = path_join(dir, name);
  if (!make_one_dir(first)) return false;
  if (sub.empty()) return true;
  return make_one_dir(path_join(first, sub));
}

bool make_dir_recursive(const base::string_t& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  return base::make_directories(path) == base::io_ok;
}

bool is_regular_file(const base::string_t& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool runs_from_applications() {
  const std::string executable = platform::executable_path();
  const std::string applications = platform::system_path("/Applications");
  return executable.compare(0, applications.size(), applications) == 0;
}

bool is_writable_dir(const base::string_t& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const platform::process_identity_t self = platform::process_identity();
  const mode_t mode = info.st_mode;
  if ((mode & S_IRUSR) && (mode & S_IWUSR) && self.uid == info.st_uid) return true;
  if ((mode & S_IRGRP) && (mode & S_IWGRP) && self.gid == info.st_gid) return true;
  return (mode & S_IROTH) && (mode & S_IWOTH);
}

void to_slash_path(base::string_t& path) { path.replace_char('\\', '/'); }

void normalize_path(base::string_t& path) {
  to_slash_path(path);
  trim_path(path);
}

void trim_path(base::string_t& path) {
  auto trimmed_away = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '"'; };
  const char* text = path.c_str();
  uint32_t begin = 0;
  uint32_t end = path.length();
  while (begin < end && trimmed_away(text[begin])) ++begin;
  while (end > begin && trimmed_away(text[end - 1])) --end;
  base::string_t result = path.substr(begin, end - begin);
  if (!result.empty()) {
    uint32_t length = result.length();
    while (length > 0 && result.c_str()[length - 1] == '/') --length;
    result = length == 0 ? base::string_t("/") : result.substr(0, length);
  }
  path = result;
}

base::string_t expand_shell_words(const base::string_t& text) {
  base::string_t result;
  const char* cursor = text.c_str();
  const char* const end = cursor + text.length();
  bool first = true;
  while (true) {
    const char* blank = cursor;
    while (blank < end && *blank != ' ') ++blank;
    const base::string_t piece(base::string_t::native, cursor, blank - cursor);
    if (!first) result += " ";
    first = false;
    if (!piece.empty()) {
      wordexp_t words{};
      // WRDE_NOCMD: a setting's text never runs a command substitution.
      const int status = ::wordexp(piece.c_str(), &words, WRDE_NOCMD);
      if (status == 0) {
        for (size_t i = 0; i < words.we_wordc; ++i) {
          if (i > 0) result += " ";
          result += words.we_wordv[i];
        }
      } else {
        result += piece;
      }
      if (status == 0 || status == WRDE_NOSPACE) ::wordfree(&words);
    }
    if (blank >= end) break;
    cursor = blank + 1;
  }
  return result;
}

void expand_shell_words_in_place(base::string_t& text) { text = expand_shell_words(text); }

base::string_t unique_path(const base::string_t& dir, const base::string_t& pattern) {
  // The pattern is used as a format: it must take exactly the one number.
  const base::format_arg_t number = base::format_arg_t::int32;
  if (!base::format_matches(pattern.c_str(), &number, 1)) return base::string_t();
  const base::string_t expanded = expand_shell_words(dir);
  constexpr unsigned last = 999998;
  base::string_t candidate;
  for (unsigned n = 0; n <= last; ++n) {
    candidate = path_join(expanded, base::string_t::format(pattern.c_str(), n));
    if (!base::path_exists(candidate)) break;
  }
  return candidate;
}

base::string_t file_name_of(const base::string_t& path) {
  const char* text = path.c_str();
  for (uint32_t i = path.length(); i > 0; --i) {
    if (text[i - 1] == '/' || text[i - 1] == '\\') return path.substr(i);
  }
  return path;
}

base::string_t parent_dir_real_path(const base::string_t& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return "/";
  return path_join(resolved, "..");
}

base::data::list_t<base::string_t> list_dir_entries(const base::string_t& path) {
  base::data::list_t<base::string_t> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) names.push_back(base::string_t(entry->d_name));
  ::closedir(dir);
  return names;
}

void remove_tree(const base::string_t& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    std::remove(path.c_str());
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) empty_directory(fd, 0);
}

base::io_result_t rename_if_absent(const base::string_t& from, const base::string_t& to) {
  if (base::path_exists(to)) return base::io_already_exists;
  if (::rename(from.c_str(), to.c_str()) != 0) return base::io_result_from_errno(errno);
  return base::io_ok;
}

base::io_result_t copy_file(const base::string_t& from, const base::string_t& to,
                            bool fail_if_exists) {
  fd_holder_t source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return base::io_result_from_errno(errno);
  if (from == to) return base::io_ok;
  // The same file under another name ("./a", a hard link): truncating the
  // target would destroy the source.
  struct stat source_info {};
  struct stat target_info {};
  if (::fstat(source.get(), &source_info) == 0 && ::stat(to.c_str(), &target_info) == 0 &&
      source_info.st_dev == target_info.st_dev && source_info.st_ino == target_info.st_ino) {
    return fail_if_exists ? base::io_already_exists : base::io_ok;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  fd_holder_t target(::open(to.c_str(), flags, 0644));
  if (target.get() < 0) return base::io_result_from_errno(errno);
  char block[8192];
  while (true) {
    const ssize_t got = ::read(source.get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::io_result_from_errno(errno);
    }
    if (got == 0) break;
    if (!base::write_all(target.get(), block, static_cast<size_t>(got))) {
      return base::io_result_from_errno(errno);
    }
  }
  if (::close(target.release()) != 0) return base::io_result_from_errno(errno);
  return base::io_ok;
}

}  // namespace app
