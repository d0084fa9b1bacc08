#include <errno.h>

#include <cstdio>
#include <cstdlib>

#include "app/objects/cache_directory.h"
#include "base/process/process_lock.h"
#include "base/process/shared_memory.h"
#include "pluginhost/cache.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/channel.h"
#include "rpc/ipc/names.h"
#include "rpc/net/interfaces/service.h"
#include "service/test_client/scenarios.h"

namespace app::test_client {

namespace {

bool fail(const char* step) {
  std::fprintf(stderr, "test client: %s\n", step);
  return false;
}

// "pid:thread:fiber"; false for anything else.
bool parse_address(const std::string& text, quiver::rpc_address_t& address) {
  unsigned pid = 0, thread = 0, fiber = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u:%u:%u%c", &pid, &thread, &fiber, &end) != 3) return false;
  address = quiver::rpc_address_t{thread, pid, fiber, 0};
  return true;
}

}  // namespace

bool rpc_stranger(const base::string_t& prefix, const std::vector<std::string>& args) {
  quiver::set_ipc_prefix(prefix);
  quiver::set_ipc_scope(2);
  base::shared_memory_t table;
  table.set_quiet();
  table.set_home(0);
  if (table.open_existing(quiver::ipc_object_name(2, "qipcstobjs")) || errno != EACCES ||
      table.open_read_only(quiver::ipc_object_name(2, "qipcstobjs"))) {
    return fail("root's object table opens");
  }
  base::process_lock_t lock;
  lock.set_home(0);
  if (lock.open(quiver::ipc_object_name(2, "qipcstobjmtx"))) return fail("root's table lock opens");
  try {
    quiver::runtime_scope_t among_roots(quiver::flag_interproc, nullptr, 0);
    return fail("a runtime opens among root's objects");
  } catch (const quiver::except_t&) {
  }
  quiver::runtime_scope_t scope(quiver::flag_interproc);
  const quiver::object_factory_ref_t factory = scope.runtime()->get_object_factory();
  for (const std::string& text : args) {
    quiver::rpc_address_t owner;
    if (!parse_address(text, owner)) return fail("an address does not read");
    try {
      quiver::ipc_channel_ref_t channel(new quiver::ipc_channel_t(0, owner, factory.get(), 0));
      channel->open_as_sender();
      return fail("a mailbox of root's opens");
    } catch (const quiver::except_t&) {
    }
  }
  // Its own table, under the same names, holds nothing of root's.
  const auto storage = quiver::query<quiver_impl::i_interproc_object_storage_t>(
      scope.runtime()->get_interproc_object_storage().get());
  if (!storage) return fail("no table of its own");
  for (const quiver::guid_t& key :
       {quiver_impl::tqnet_service_object_id, spine::i_cache_service_t::interface_id}) {
    if (storage->get_object(key)) return fail("an object of root's is found");
  }
  if (find_global_cache_service()) return fail("the global cache is found");
  return true;
}

}  // namespace app::test_client
