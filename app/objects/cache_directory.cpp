/*
 * Publishes, finds and withdraws cache services in the calling thread's RPC runtime. Lookups build
 * an ordered list of keys and share one search, which walks that list in the in-process storage
 * before the inter-process one. Nothing is remembered between calls, so a withdrawn cache is no
 * longer found by the next lookup. RPC exceptions stop here: they are logged and become an empty
 * result or false.
 */
#include "app/objects/cache_directory.h"

#include <vector>

#include "base/logging/logger.h"
#include "base/net/host_info.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("app.disk_cache");
  return log;
}

using inproc_ref_t = base::auto_acquire_t<quiver_impl::i_inproc_object_storage_t>;
using interproc_ref_t = base::auto_acquire_t<quiver_impl::i_interproc_object_storage_t>;

inproc_ref_t inproc_of(const quiver::runtime_ref_t& runtime) {
  return quiver::query<quiver_impl::i_inproc_object_storage_t>(
      runtime->get_inproc_object_storage().get());
}
interproc_ref_t interproc_of(const quiver::runtime_ref_t& runtime) {
  return quiver::query<quiver_impl::i_interproc_object_storage_t>(
      runtime->get_interproc_object_storage().get());
}

spine::cache_service_ref_t find_in(const std::vector<quiver::guid_t>& keys) {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) return {};
  try {
    // All keys are tried here before the other storage is asked. With {user's key, global key}, a
    // global cache in this process therefore wins over a user's cache that only the inter-process
    // storage holds.
    if (const inproc_ref_t inproc = inproc_of(runtime)) {
      for (const quiver::guid_t& key : keys) {
        if (auto found = quiver::query<spine::i_cache_service_t>(inproc->get_object(key).get()))
          return found;
      }
    }
    if (const interproc_ref_t interproc = interproc_of(runtime)) {
      for (const quiver::guid_t& key : keys) {
        if (auto found = quiver::query<spine::i_cache_service_t>(interproc->get_object(key).get()))
          return found;
      }
    }
  } catch (const quiver::except_t& e) {
    // An exception from either storage ends the whole search, and the caller sees the same empty
    // result as when nothing is published.
    logger().verbose("No cache service found: %s", quiver::result_name(e.code()));
  }
  return {};
}

}  // namespace

quiver::guid_t cache_service_key(std::uint32_t uid) {
  // For uid 1000 the key is {first + 1, second + 1000}. The step in the first word keeps uid 0
  // apart from the global key, which a sum in the second word alone would not.
  const quiver::guid_t plain = spine::i_cache_service_t::interface_id;
  // Both sums wrap: the key is defined modulo 2^64.
  return quiver::guid_t{plain.first + 1, plain.second + uid};
}

spine::cache_service_ref_t find_cache_service(std::uint32_t console_uid) {
  const quiver::guid_t plain = spine::i_cache_service_t::interface_id;
  if (console_uid == no_console_uid) return find_in({plain});
  return find_in({cache_service_key(console_uid), plain});
}

spine::cache_service_ref_t find_cache_service() {
  return find_cache_service(base::console_user_uid());
}

spine::cache_service_ref_t find_global_cache_service() {
  return find_in({spine::i_cache_service_t::interface_id});
}

bool publish_global_cache_service(spine::i_cache_service_t* service) {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  // Checked before any storage is touched, so a null service or a thread without a runtime leaves
  // both storages as they were.
  if (!runtime || service == nullptr) return false;
  const quiver::guid_t& id = spine::i_cache_service_t::interface_id;
  try {
    const inproc_ref_t inproc = inproc_of(runtime);
    const interproc_ref_t interproc = interproc_of(runtime);
    const bool in_process = inproc && inproc->set_object(id, id, service);
    const bool between = interproc && interproc->set_object(id, id, service);
    return in_process && between;
  } catch (const quiver::except_t& e) {
    logger().error("The global cache is not published: %s", quiver::result_name(e.code()));
    return false;
  }
}

void withdraw_global_cache_service() {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) return;
  const quiver::guid_t& id = spine::i_cache_service_t::interface_id;
  try {
    // Removes by key from the calling thread's runtime, so this has to run under the same runtime
    // as the publishing call.
    if (const inproc_ref_t inproc = inproc_of(runtime)) inproc->unset_object(id);
    if (const interproc_ref_t interproc = interproc_of(runtime)) interproc->unset_object(id);
  } catch (const quiver::except_t& e) {
    logger().warning("The global cache is not withdrawn: %s", quiver::result_name(e.code()));
  }
}

}  // namespace app
