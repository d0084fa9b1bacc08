#pragma once
// Where the cache service is published and found: the global cache under
// the cache service interface's own id, a user's under {first word + 1,
// second word + uid}, in the calling runtime's in-process storage and then
// its inter-process one. Never in the network storage: no peer reaches a
// cache.

#include <cstdint>

#include "pluginhost/cache.h"

namespace app {

// The uid that stands for "no console user": only the global cache is looked up.
inline constexpr std::uint32_t no_console_uid = 0xffffffffu;

quiver::guid_t cache_service_key(std::uint32_t uid);

// The lookup every client takes: the console user's cache, then the global
// one, in the in-process storage, then both in the inter-process storage;
// the first found. Empty without a runtime or when none is published.
spine::cache_service_ref_t find_cache_service(std::uint32_t console_uid);
spine::cache_service_ref_t find_cache_service();

// The global cache alone, in-process first.
spine::cache_service_ref_t find_global_cache_service();

// In both storages of the calling runtime; true only when both took it.
bool publish_global_cache_service(spine::i_cache_service_t* service);
void withdraw_global_cache_service();

}  // namespace app
