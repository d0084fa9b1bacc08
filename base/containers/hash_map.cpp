/*
 * Hashes hash_map_t keys over their full length, zero bytes included.
 */
#include "base/containers/hash_map.h"

#include <xxhash.h>

namespace base::data {

uint32_t hash_key(const string_t& key) { return XXH32(key.c_str(), key.length(), 19); }

}  // namespace base::data
