#pragma once
// A small store of secret items, in place of the system keychain. Each item
// is named by a service text and holds a few bytes; an item once added is
// never replaced. Status codes follow the keychain's: 0 success, -25299 an
// item of that name exists, -25300 no such item.
//
// The Linux backend keeps one file per item, mode 0600, in a directory of
// mode 0700 that belongs to the one user allowed to use it (root for the
// system-wide store, system_path("/var/lib/<product>/keychain")). Any
// other process gets secret_status_not_allowed without touching the files.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace platform {

inline constexpr std::int32_t secret_status_ok = 0;
inline constexpr std::int32_t secret_status_duplicate = -25299;
inline constexpr std::int32_t secret_status_not_found = -25300;
inline constexpr std::int32_t secret_status_not_allowed = -25308;
inline constexpr std::int32_t secret_status_io = -36;
inline constexpr std::int32_t secret_status_bad_name = -50;

inline constexpr std::size_t k_secret_max_size = 4096;

class i_secret_store_t {
 public:
  virtual ~i_secret_store_t() = default;
  virtual std::int32_t find(const std::string& service, std::string& data) = 0;
  virtual std::int32_t add(const std::string& service, const std::string& data) = 0;
  // For items that change (a password the user types again): the item
  // holds `data` afterwards, whole, whether or not it existed.
  virtual std::int32_t replace(const std::string& service, const std::string& data) = 0;
  // secret_status_not_found when there was none.
  virtual std::int32_t remove(const std::string& service) = 0;
};

class file_secret_store_t : public i_secret_store_t {
 public:
  // The files of `directory`, which must belong to `owner_uid`: the
  // process's effective user, or nothing is touched.
  file_secret_store_t(std::string directory, std::uint32_t owner_uid);

  std::int32_t find(const std::string& service, std::string& data) override;
  std::int32_t add(const std::string& service, const std::string& data) override;
  std::int32_t replace(const std::string& service, const std::string& data) override;
  std::int32_t remove(const std::string& service) override;

  const std::string& directory() const { return directory_; }

 private:
  // The checks, then `data` in a private file beside the items: the
  // item's path and that file's on success.
  std::int32_t write_aside(const std::string& service, const std::string& data, std::string& path,
                           std::string& temp);
  // The item's path after the checks; a status other than ok otherwise.
  std::int32_t item_path(const std::string& service, bool create_directory, std::string& path);

  std::string directory_;
  std::uint32_t owner_uid_;
};

// Items in memory, for tests.
class memory_secret_store_t : public i_secret_store_t {
 public:
  std::int32_t find(const std::string& service, std::string& data) override;
  std::int32_t add(const std::string& service, const std::string& data) override;
  std::int32_t replace(const std::string& service, const std::string& data) override;
  std::int32_t remove(const std::string& service) override;

  int finds = 0;
  int adds = 0;

 private:
  std::mutex lock_;
  std::map<std::string, std::string> items_;
};

// The directory of the system-wide store of a product word.
std::string system_secret_directory(const std::string& product);

// Whether an item name is one file name: letters, digits, ".", "_" and
// "-", not beginning with ".", at most 200 bytes.
bool is_valid_secret_name(const std::string& service);

}  // namespace platform
