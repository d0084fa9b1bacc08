#pragma once
// Small binary values kept between runs, one file per key ("<key>.cache" in
// the cache directory). A file is the XXH32 (seed 19) of the payload as a
// little-endian u32, then the payload; a missing, short, oversized or
// damaged file reads as absent. A value is written to a temporary file that
// is then renamed over the entry, so readers see the old or the new value,
// never a mixture.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "pluginhost/cache.h"

namespace app {

enum disk_cache_kind_t : int32_t {
  disk_cache_user = 0,
  disk_cache_shared = 1,
};

// The data directories a cache directory is chosen from.
struct disk_cache_dirs_t {
  base::string_t user_data;
  base::string_t system_data;
};

// Whether a key may name a file: no "/", no "..", no control characters.
bool disk_cache_key_is_valid(const base::string_t& key);

class disk_cache_entry_t final : public quiver::object_t<spine::i_cache_t> {
 public:
  // Larger values are neither written nor read.
  static constexpr uint32_t max_payload = 16u * 1024 * 1024;

  // The key must be valid (disk_cache_key_is_valid).
  disk_cache_entry_t(int32_t kind, const base::string_t& directory, const base::string_t& key);
  ~disk_cache_entry_t() override;

  int32_t cache_get_type() override { return kind_; }
  base::string_t cache_get_name() override { return key_; }
  base::auto_blob_t cache_read() override;
  // False when the value could not be written whole; the entry then reads
  // as absent.
  bool cache_write(const base::auto_blob_t& data) override;
  bool cache_clear() override;

  const base::string_t& path() const { return path_; }

 private:
  bool write_file(const base::auto_blob_t& value);

  base::logger_t logger_;
  int32_t kind_;
  base::string_t key_;
  base::string_t path_;
};

class disk_cache_t final : public quiver::object_t<spine::i_cache_service_t> {
 public:
  // Prepares the directory; `prepared` (may be null) tells whether the cache
  // is usable.
  disk_cache_t(int32_t kind, bool shared, const disk_cache_dirs_t& dirs, bool* prepared = nullptr);
  ~disk_cache_t() override;

  // "cache" in the user data directory for kind 0; for kind 1 "cache" in
  // the system data directory when shared, else "global_cache" in the user
  // data directory; empty for any other kind.
  static base::string_t directory_for(int32_t kind, bool shared, const disk_cache_dirs_t& dirs);

  // Kind 0 asked of the shared cache gives nothing; kind 1 asked of another
  // cache goes to the shared cache published in the calling thread's RPC
  // runtime; any other kind is this cache's. The same key gives the same
  // entry object; a key that could name another file gives nothing.
  spine::cache_ref_t cache_open(const int32_t& kind, const base::string_t& key) override;

  int32_t kind() const { return kind_; }
  bool shared() const { return shared_; }
  const base::string_t& directory() const { return directory_; }

 private:
  struct handed_out_t {
    base::string_t key;
    base::auto_acquire_t<disk_cache_entry_t> entry;
  };

  bool prepare_directory(const disk_cache_dirs_t& dirs);
  spine::cache_ref_t open_shared(const base::string_t& key);

  base::logger_t logger_;
  int32_t kind_;
  base::string_t directory_;
  bool shared_;
  base::mutex_t entries_mutex_;
  base::data::list_t<handed_out_t> entries_;
};

}  // namespace app
