// Entries of the disk cache: a file is the XXH32 of the payload and the
// payload. Any file content reads as that payload or as absent, never
// anything else; a value written reads back as itself. Keys that pass the
// check stay inside the cache directory.

#include <cstring>
#include <string>

#include "app/objects/disk_cache.h"
#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const base::auto_acquire_t<app::disk_cache_entry_t> entry(new app::disk_cache_entry_t(
      app::disk_cache_user, base::string_t(fuzz::scratch_directory().c_str()), "fuzz"));

  // The input as a stored file.
  fuzz::write_file(entry->path().c_str(), data, size);
  const base::auto_blob_t read = entry->cache_read();
  if (read.is_valid()) {
    FUZZ_CHECK(size >= 4);
    FUZZ_CHECK(read.size() == size - 4);
    FUZZ_CHECK(read.size() == 0 || std::memcmp(read.data(), data + 4, read.size()) == 0);
  }

  // The input as a value.
  const base::auto_blob_t value = fuzz::blob_of(data, size);
  FUZZ_CHECK(entry->cache_write(value));
  const base::auto_blob_t back = entry->cache_read();
  FUZZ_CHECK(back.is_valid() && back == value);
  FUZZ_CHECK(entry->cache_clear());
  FUZZ_CHECK(!entry->cache_read().is_valid());

  // The input as a key.
  const base::string_t key = fuzz::text_of(data, size);
  if (app::disk_cache_key_is_valid(key)) {
    FUZZ_CHECK(std::strlen(key.c_str()) == key.length());
    FUZZ_CHECK(std::strchr(key.c_str(), '/') == nullptr);
    FUZZ_CHECK(key.find("..") == base::string_t::npos);
  }
  return 0;
}
