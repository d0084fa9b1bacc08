/*
 * Keeps each cache value in its own checksummed file and hands out one shared entry object per
 * key. The constructor picks and prepares the directory; a directory that stays empty marks the
 * cache as unusable, and every open checks it. Opening validates the key before anything else,
 * then answers from this cache or forwards to the published global one. Reads treat every defect
 * as an absent value, while writes replace the file whole or remove it.
 */
#include "app/objects/disk_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/objects/cache_directory.h"
#include "base/files/atomic_file.h"
#include "base/files/file.h"
#include "base/files/fs.h"
#include "base/files/path.h"

namespace app {

namespace {

const char k_logger_name[] = "app.disk_cache";
const char k_file_suffix[] = ".cache";
constexpr uint32_t checksum_seed = 19;
constexpr uint32_t checksum_size = 4;

uint32_t checksum_of(const void* data, uint32_t size) {
  // With size 0 the hash gets a literal's address instead of a data pointer that may be null.
  // Reading and writing both come through here, so their sums agree.
  return XXH32(size != 0 ? data : "", size, checksum_seed);
}

}  // namespace

bool disk_cache_key_is_valid(const base::string_t& key) {
  const char* text = key.c_str();
  for (uint32_t i = 0; i < key.length(); ++i) {
    // The unsigned cast lets UTF-8 bytes through: 0xC3 is 195 here, but as a signed char it would
    // be -61 and fall below 0x20. The loop runs to length(), so a zero byte inside the key is seen
    // and refused.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '/') return false;
  }
  // Two dots are refused anywhere in the key, so "a..b" fails as well as "..", while "a.b" passes.
  return key.find("..") == base::string_t::npos;
}

// --- entries ------------------------------------------------------------------

disk_cache_entry_t::disk_cache_entry_t(int32_t kind, const base::string_t& directory,
                                       const base::string_t& key)
    : logger_(k_logger_name), kind_(kind), key_(key) {
  base::path_t path(directory);
  path.append(key + k_file_suffix);
  path_ = path.str();
}

disk_cache_entry_t::~disk_cache_entry_t() = default;

base::auto_blob_t disk_cache_entry_t::cache_read() {
  if (!base::file_exists(path_)) return {};
  base::file_t file(path_, base::file_t::read_only, base::file_t::open_existing, 0, 0644);
  if (!file.is_open()) return {};
  uint8_t stored[checksum_size];
  if (file.read(stored, checksum_size) != checksum_size) return {};
  // Whence 2 is the end of the file, so tell() then gives the file's size.
  if (!file.seek(0, 2)) return {};
  const uint64_t size = file.tell();
  // The size check keeps the unsigned subtraction below from wrapping round to a huge payload
  // size.
  if (size < checksum_size || !file.seek_to(checksum_size)) return {};
  // Checked before the allocation, so a huge file costs no memory. The limit also makes the
  // narrowing to 32 bits lossless.
  if (size - checksum_size > max_payload) {
    logger_.warning("cache entry \"%s\" is larger than %u bytes; ignored", path_.c_str(),
                    max_payload);
    return {};
  }
  const uint32_t payload_size = static_cast<uint32_t>(size - checksum_size);
  base::auto_blob_t payload(payload_size);
  if (file.read(payload.data(), payload_size) != payload_size) return {};
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int. Stored bytes 01 02 03 04 give 0x04030201.
  const uint32_t expected =
      static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
      static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
  if (checksum_of(payload.data(), payload_size) != expected) return {};
  return payload;
}

bool disk_cache_entry_t::cache_write(const base::auto_blob_t& value) {
  // A blob without storage means "remove". A valid blob of size 0 is a value of its own and is
  // written as a file of four bytes.
  if (!value.is_valid()) {
    base::delete_file(path_);
    return true;
  }
  if (write_file(value)) return true;
  // No old value may outlive a write that was meant to replace it.
  base::delete_file(path_);
  return false;
}

bool disk_cache_entry_t::write_file(const base::auto_blob_t& value) {
  if (value.size() > max_payload) {
    logger_.warning("value for \"%s\" is larger than %u bytes; not written", path_.c_str(),
                    max_payload);
    return false;
  }
  const uint32_t sum = checksum_of(value.data(), value.size());
  const char header[checksum_size] = {static_cast<char>(sum), static_cast<char>(sum >> 8),
                                      static_cast<char>(sum >> 16), static_cast<char>(sum >> 24)};
  // Checksum and payload go out as two pieces of one replacement, so a reader cannot meet the sum
  // of one value beside the payload of another.
  const int error = base::replace_file_atomically(
      path_,
      {std::string_view(header, checksum_size),
       std::string_view(reinterpret_cast<const char*>(value.data()), value.size())},
      0600);
  if (error != 0) {
    logger_.warning("writing \"%s\" failed: %s", path_.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

bool disk_cache_entry_t::cache_clear() {
  base::delete_file(path_);
  return true;
}

// --- the cache ------------------------------------------------------------------

disk_cache_t::disk_cache_t(int32_t kind, bool shared, const disk_cache_dirs_t& dirs, bool* prepared)
    : logger_(k_logger_name), kind_(kind), shared_(shared) {
  const bool ready = prepare_directory(dirs);
  if (prepared != nullptr) *prepared = ready;
}

disk_cache_t::~disk_cache_t() = default;

base::string_t disk_cache_t::directory_for(int32_t kind, bool shared,
                                           const disk_cache_dirs_t& dirs) {
  const base::string_t* parent = nullptr;
  const char* name = "cache";
  if (kind == disk_cache_user) {
    parent = &dirs.user_data;
  } else if (kind == disk_cache_shared) {
    parent = shared ? &dirs.system_data : &dirs.user_data;
    if (!shared) name = "global_cache";
  }
  // Covers both an unknown kind and a known kind whose data directory is not set.
  if (parent == nullptr || parent->empty()) return base::string_t();
  base::path_t path(*parent);
  path.append(name);
  return path.str();
}

bool disk_cache_t::prepare_directory(const disk_cache_dirs_t& dirs) {
  const base::string_t directory = directory_for(kind_, shared_, dirs);
  if (directory.empty()) return false;
  const base::io_result_t result = base::make_directories(directory);
  if (result != base::io_ok) {
    logger_.error("cache directory \"%s\" cannot be created: %s", directory.c_str(),
                  base::io_result_name(result));
    return false;
  }
  // The entries are the owner's alone (a device's credential among them):
  // a directory this process does not own is not used, and one that others
  // could enter is closed to them.
  struct stat info {};
  // lstat does not follow a symbolic link, so a link fails the directory test even when its target
  // is a directory of this user.
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    logger_.error("cache directory \"%s\" is not this user's own directory", directory.c_str());
    return false;
  }
  // Only group and other bits matter: 0755 & 077 is 055, so the mode is changed, while 0700 gives
  // 0 and is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
    logger_.error("cache directory \"%s\" cannot be closed to others: %s", directory.c_str(),
                  std::strerror(errno));
    return false;
  }
  // Set only after every check has passed, because a non-empty directory_ is what lets cache_open
  // hand out entries.
  directory_ = directory;
  return true;
}

spine::cache_ref_t disk_cache_t::cache_open(const int32_t& kind, const base::string_t& key) {
  if (!disk_cache_key_is_valid(key)) {
    logger_.warning("cache key refused: it may not name a file");
    return {};
  }
  if (directory_.empty()) return {};
  // A foreign kind other than these two falls through: kind 7 asked of a user cache gives an entry
  // that reports kind 0.
  if (kind != kind_) {
    if (kind == disk_cache_user) return {};
    if (kind == disk_cache_shared) return open_shared(key);
  }
  // The lock covers both search and insertion, so two threads opening a new key cannot create two
  // entries for it. The list keeps its reference, so an entry lives at least as long as the cache.
  std::lock_guard<base::mutex_t> guard(entries_mutex_);
  for (const handed_out_t& held : entries_) {
    if (held.key == key) return held.entry;
  }
  base::auto_acquire_t<disk_cache_entry_t> entry(new disk_cache_entry_t(kind_, directory_, key));
  entries_.push_back(handed_out_t{key, entry});
  return entry;
}

spine::cache_ref_t disk_cache_t::open_shared(const base::string_t& key) {
  const spine::cache_service_ref_t shared = find_global_cache_service();
  // If the published cache is this very object, forwarding would come straight back here and
  // recurse without end.
  if (!shared || shared.get() == this) return {};
  return shared->cache_open(disk_cache_shared, key);
}

}  // namespace app
