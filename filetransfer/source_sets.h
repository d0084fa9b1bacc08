#pragma once
// What preparations on a local endpoint produced: entries numbered for
// transfer, grouped by the folder they were prepared in, and read block by
// block. An entry leaves once read to its end, closed or handed out for
// deletion, an empty set goes, and only a bounded number of sets and of
// open descriptors is kept (the oldest go first), so a long session keeps
// neither. Reads are sequential per entry.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "filetransfer/entries.h"

namespace app {

class source_sets_t {
 public:
  static constexpr std::size_t default_set_limit = 64;
  static constexpr std::size_t default_open_limit = 32;
  // Larger reads are refused before anything is allocated.
  static constexpr std::uint32_t max_block = 0x100000;
  static constexpr std::uint32_t digest_flag = 2;

  explicit source_sets_t(std::size_t set_limit = default_set_limit,
                         std::size_t open_limit = default_open_limit);
  ~source_sets_t();
  source_sets_t(const source_sets_t&) = delete;
  source_sets_t& operator=(const source_sets_t&) = delete;

  // Gives every entry of the list the next id (written into the list too)
  // and keeps them under `base`.
  void add(const base::string_t& base, const entry_list_t& entries, std::uint32_t& next_id);

  struct block_t {
    std::int32_t result = 0;
    std::uint64_t offset = 0;
    base::auto_blob_t data;
  };
  // The next `length` bytes of the entry (or their MD5 digest with the
  // digest flag); io 1 for an unknown id, 5 for a length above the bound or
  // an entry that is not a regular file.
  block_t read(std::uint32_t id, std::uint32_t length, std::uint32_t flags);
  // False for an unknown id.
  bool close(std::uint32_t id);
  // Takes the entry out for deleting it; false for an unknown id.
  bool take(std::uint32_t id, file_info_t& entry, base::string_t& base);

  // For tests.
  std::size_t set_count();
  std::size_t open_count();

 private:
  struct entry_t {
    file_info_t info;
    int fd = -1;
    std::uint64_t position = 0;
    std::uint64_t last_use = 0;
  };
  struct set_t {
    base::string_t base;
    std::map<std::uint32_t, entry_t> entries;
  };

  // The set holding the id and the entry, or null.
  entry_t* find(std::uint32_t id, std::deque<std::unique_ptr<set_t>>::iterator& set);
  void remove(std::deque<std::unique_ptr<set_t>>::iterator set, std::uint32_t id);
  void close_fd(entry_t& entry);
  std::int32_t open_entry(const set_t& set, entry_t& entry);

  std::size_t set_limit_;
  std::size_t open_limit_;
  base::mutex_t mutex_;
  std::deque<std::unique_ptr<set_t>> sets_;
  std::size_t open_ = 0;
  std::uint64_t uses_ = 0;
};

}  // namespace app
