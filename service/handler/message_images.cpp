/*
 * Checks image names and folders, and stores image bytes in a user's folder through directory
 * descriptors rather than whole paths. Both writers check the name first, walk the path component
 * by component while holding the descriptor of the folder reached, check its owner, and end in
 * store_in, where a rename makes the finished file visible. Their result is a text: empty on
 * success, otherwise the reason. Neither writer calls is_message_image_folder, so that check is a
 * separate step for whoever takes a folder from a request.
 */
#include "service/handler/message_images.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/crypto/random.h"
#include "base/strings/text_number.h"
#include "platform/object_home.h"
#include "service/handler/owned_fd.h"

namespace app {
namespace {

using fd_t = owned_fd_t;

// Reads errno, so it must run before any cleanup call that could change it; store_in builds the
// text first and unlinks afterwards.
std::string failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + " (" + std::strerror(errno) + ")";
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, data moves on by 4 and size drops to 6. Size 0 succeeds without a call.
bool write_all(int fd, const std::uint8_t* data, std::uint32_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure too, or the loop could spin forever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::uint32_t>(n);
  }
  return true;
}

}  // namespace

bool message_image_name_ok(const base::string_t& name) {
  if (name.empty() || name.find("/") != base::string_t::npos) return false;
  // Refused anywhere in the name, so "x..png" fails as well, while a leading dot as in ".hidden"
  // passes.
  if (name.find("..") != base::string_t::npos) return false;
  if (name == base::string_t(".")) return false;
  // A NUL inside the text shortens it: its bytes and length disagree.
  return std::strlen(name.c_str()) == name.length();
}

bool is_message_image_folder(const base::string_t& directory, const base::string_t& user_data_dir) {
  // An empty data directory would turn the prefix into "/msg_thumbnails/" and accept a folder at
  // the root.
  if (user_data_dir.empty() || user_data_dir.at(0) != '/') return false;
  const base::string_t prefix = user_data_dir + "/msg_thumbnails/";
  if (directory.find(prefix) != 0) return false;
  const base::string_t channel = directory.substr(prefix.length());
  if (channel.empty()) return false;
  for (std::uint32_t i = 0; i < channel.length(); ++i) {
    if (channel.at(i) < '0' || channel.at(i) > '9') return false;
  }
  std::uint32_t value = 0;
  // Only the plain decimal form passes: "010" reads as 10, prints back as "10" and differs. A
  // number above 4294967295 cannot come back the same either.
  return base::try_string_to_uint32(channel, value) &&
         base::string_t::format("%u", value) == channel;
}

namespace {

// The folder behind `dir` is `uid`'s and writable by nobody else.
bool users_own(int dir, std::uint32_t uid, struct stat& info) {
  // Asks the descriptor, not the path, so the folder checked is the one written to. Also fills
  // `info`, whose group the writers pass on to store_in. Mode 0755 passes; 0770 and 0703 do not.
  return ::fstat(dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Writes the bytes fresh under a temporary name in `dir`, hands the file to
// the user when root writes it, and renames it over the old one.
std::string store_in(int dir, const std::string& path, const base::string_t& name,
                     const base::auto_blob_t& bytes, std::uint32_t uid, std::uint32_t gid) {
  // For "a.png" this gives ".a.png.<number>.part". The random number keeps writers of the same
  // image apart, and with O_EXCL a name already taken is an error, not a file to reuse.
  const std::string temporary =
      "." + std::string(name.c_str()) + "." + std::to_string(base::random_u64()) + ".part";
  fd_t file(
      ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.ok()) return failure("cannot create", path + "/" + temporary);
  // Done before the rename, so the final name never shows a file that still belongs to root.
  if (::geteuid() == 0 && ::fchown(file.get(), uid, gid) != 0) {
    const std::string why = failure("cannot give to the user", path + "/" + temporary);
    ::unlinkat(dir, temporary.c_str(), 0);
    return why;
  }
  if (!write_all(file.get(), bytes.data(), bytes.size())) {
    const std::string why = failure("cannot write", path + "/" + temporary);
    ::unlinkat(dir, temporary.c_str(), 0);
    return why;
  }
  file.reset(-1);
  // A rename replaces a link in the name's place, never what it points to.
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    const std::string why = failure("cannot rename into", path + "/" + std::string(name.c_str()));
    ::unlinkat(dir, temporary.c_str(), 0);
    return why;
  }
  return std::string();
}

// The non-empty components of `path` from `at` on; false for "." or "..".
bool components_of(const std::string& path, std::size_t at, std::vector<std::string>& parts) {
  // Doubled and trailing slashes vanish: "/a//b/" from 1 gives "a", "" (dropped) and "b", then
  // `at` is 6, the size, and the loop ends.
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    at = end + 1;
    // O_NOFOLLOW does not stop "..", which would climb out of the folder already checked.
    if (part == "." || part == "..") return false;
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return true;
}

}  // namespace

std::string write_message_image(const base::string_t& directory, const base::string_t& name,
                                const base::auto_blob_t& bytes, std::uint32_t uid) {
  if (!message_image_name_ok(name)) return "refused image name";
  const std::string path = directory.c_str();
  if (path.empty() || path[0] != '/') return "not an absolute folder";
  fd_t dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return failure("cannot open", "/");
  std::vector<std::string> parts;
  if (!components_of(path, 1, parts)) return "refused folder " + path;
  // O_NOFOLLOW guards just the last component of a path, so each one is opened by itself, relative
  // to its parent's descriptor. A parent swapped for a link during the walk can no longer redirect
  // it.
  for (const std::string& part : parts) {
    const int next =
        ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return failure("cannot open", path);
    dir.reset(next);
  }
  struct stat info {};
  // Only the last folder has to be the user's; those above it, such as "/home", may belong to
  // root.
  if (!users_own(dir.get(), uid, info)) return "folder " + path + " is not the user's own";
  return store_in(dir.get(), path, name, bytes, uid, info.st_gid);
}

std::string write_message_image_below_home(const base::string_t& home,
                                           const base::string_t& directory,
                                           const base::string_t& name,
                                           const base::auto_blob_t& bytes, std::uint32_t uid) {
  if (!message_image_name_ok(name)) return "refused image name";
  const std::string top = home.c_str();
  const std::string path = directory.c_str();
  // Refuses "/" itself and a trailing slash, so that top + "/" below is a proper prefix with one
  // slash at its end.
  if (top.size() < 2 || top[0] != '/' || top.back() == '/') return "not an absolute home";
  // The slash is part of the comparison: without it "/home/u2/x" would count as below "/home/u".
  if (path.compare(0, top.size() + 1, top + "/") != 0) return path + " is not below " + top;
  // Above the home only root makes entries; the home itself is no link.
  fd_t dir(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return failure("cannot open", top);
  struct stat info {};
  if (!users_own(dir.get(), uid, info)) return "home " + top + " is not the user's own";
  std::vector<std::string> parts;
  if (!components_of(path, top.size() + 1, parts)) return "refused folder " + path;
  for (const std::string& part : parts) {
    int next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing entry is made. A link or a plain file in its place fails with another error
    // and ends the walk.
    if (next < 0 && errno == ENOENT) {
      // Made under a temporary name and handed to the user before it
      // appears, so the user never finds a folder of root's in the home.
      next = platform::make_handed_entry(dir.get(), part, uid, true, [](int in, const char* temp) {
        if (::mkdirat(in, temp, 0700) != 0) return -1;
        return ::openat(in, temp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
      // Someone made the folder between the open and the making; it is opened like one found there
      // and must still pass the owner check below.
      if (next < 0 && errno == EEXIST) {
        next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
    }
    if (next < 0) return failure("cannot open", path);
    dir.reset(next);
    // Checked at every level, before anything is made inside. This also refills `info`, so the
    // file gets the group of the last folder, or the home's when there are no components.
    if (!users_own(dir.get(), uid, info)) return "folder " + path + " is not the user's own";
  }
  return store_in(dir.get(), path, name, bytes, uid, info.st_gid);
}

}  // namespace app
