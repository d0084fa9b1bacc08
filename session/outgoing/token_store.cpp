#include "session/outgoing/token_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/error/exception.h"

namespace app {
namespace {

// A token file of a few thousand peers stays far below this.
constexpr std::size_t max_file_bytes = 1u << 20;
constexpr std::size_t max_hex_length = 1024;

using entry_t = token_entry_t;

bool is_lower_hex(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > max_hex_length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Keys are compared without an early exit: a key is a challenge, and how
// far two agree tells nothing to whoever times us.
bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<entry_t> read_entries(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > max_file_bytes) break;
  }
  ::close(fd);
  if (text.size() > max_file_bytes) text.resize(max_file_bytes);
  return parse_token_file(text);
}

void make_private_directory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    throw base::exception_t(
        base::string_t::format("token directory %s: %s", directory.c_str(), std::strerror(errno)));
  }
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    throw base::exception_t(
        base::string_t::format("token directory %s is not our own directory", directory.c_str()));
  }
  if ((info.st_mode & 0777) != 0700) ::chmod(directory.c_str(), 0700);
}

void write_entries(const std::string& directory, const std::string& path,
                   const std::vector<entry_t>& entries) {
  make_private_directory(directory);
  std::string text;
  for (const entry_t& entry : entries) text += entry.key + " " + entry.token + "\n";
  std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    throw base::exception_t(
        base::string_t::format("token file %s: %s", temporary.c_str(), std::strerror(errno)));
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  OPENSSL_cleanse(text.data(), text.size());
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw base::exception_t(
        base::string_t::format("token file %s could not be written", path.c_str()));
  }
}

}  // namespace

std::vector<token_entry_t> parse_token_file(const std::string& text) {
  std::vector<token_entry_t> entries;
  std::size_t at = 0;
  while (at < text.size() && at < max_file_bytes) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    token_entry_t entry{line.substr(0, blank), line.substr(blank + 1)};
    // Lines that are not two hex words are skipped, never guessed at.
    if (is_lower_hex(entry.key) && is_lower_hex(entry.token)) entries.push_back(std::move(entry));
  }
  return entries;
}

token_store_t::token_store_t(std::string directory, std::string name)
    : directory_(std::move(directory)), path_(directory_ + "/" + name) {}

std::optional<base::auto_blob_t> token_store_t::find(const base::string_t& key) const {
  std::string wanted = key.c_str();
  std::optional<base::auto_blob_t> found;
  for (const entry_t& entry : read_entries(path_)) {
    if (same_text(entry.key, wanted)) found = base::auto_blob_t::from_hex(entry.token.c_str());
  }
  return found;
}

std::optional<base::auto_blob_t> token_store_t::take(const base::string_t& key) {
  std::optional<base::auto_blob_t> found = find(key);
  if (found) remove(key);
  return found;
}

void token_store_t::put(const base::string_t& key, const base::auto_blob_t& token) {
  std::string wanted = key.c_str();
  std::string hex = token.to_hex().c_str();
  if (!is_lower_hex(wanted) || !is_lower_hex(hex)) {
    throw base::exception_t("token or key is not storable");
  }
  std::vector<entry_t> entries = read_entries(path_);
  std::erase_if(entries, [&](const entry_t& entry) { return same_text(entry.key, wanted); });
  entries.push_back({wanted, hex});
  write_entries(directory_, path_, entries);
}

bool token_store_t::remove(const base::string_t& key) {
  std::string wanted = key.c_str();
  std::vector<entry_t> entries = read_entries(path_);
  std::size_t removed =
      std::erase_if(entries, [&](const entry_t& entry) { return same_text(entry.key, wanted); });
  if (removed == 0) return false;
  write_entries(directory_, path_, entries);
  return true;
}

}  // namespace app
