/*
 * Offers objects under a key through the calling runtime's two local storages, in-process and
 * inter-process, treating them as one. Each function fetches both storages afresh from the current
 * runtime, so nothing is kept here between calls, and a thread without a runtime gets false, no
 * action or an empty reference.
 */
#include "rpc/apartments/local_storages.h"

#include "rpc/apartments/inproc_storage.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/runtime.h"

namespace quiver {

namespace {

template <class storage_t>
base::auto_acquire_t<storage_t> storage(const unknown_ref_t& object) {
  return query<storage_t>(object.get());
}

}  // namespace

bool publish_locally(const guid_t& key, const guid_t& iid, i_unknown_t* object) {
  const runtime_ref_t runtime = get_runtime();
  if (!runtime || object == nullptr) return false;
  auto inproc =
      storage<quiver_impl::i_inproc_object_storage_t>(runtime->get_inproc_object_storage());
  auto interproc =
      storage<quiver_impl::i_interproc_object_storage_t>(runtime->get_interproc_object_storage());
  // Both storages are tried before the results are joined, so a refusal by the first does not stop
  // the second, and false can still mean that one of them holds the object.
  const bool in_process = inproc && inproc->set_object(key, iid, object);
  const bool between = interproc && interproc->set_object(key, iid, object);
  return in_process && between;
}

void unpublish_locally(const guid_t& key) {
  const runtime_ref_t runtime = get_runtime();
  if (!runtime) return;
  if (auto inproc =
          storage<quiver_impl::i_inproc_object_storage_t>(runtime->get_inproc_object_storage())) {
    inproc->unset_object(key);
  }
  if (auto interproc = storage<quiver_impl::i_interproc_object_storage_t>(
          runtime->get_interproc_object_storage())) {
    // The result is dropped: an entry that belongs to another apartment stays in the table.
    interproc->unset_object(key);
  }
}

unknown_ref_t find_locally(const guid_t& key) {
  const runtime_ref_t runtime = get_runtime();
  if (!runtime) return nullptr;
  if (auto inproc =
          storage<quiver_impl::i_inproc_object_storage_t>(runtime->get_inproc_object_storage())) {
    // The in-process storage goes first, so an object found there is returned without a look at
    // the shared table.
    if (unknown_ref_t found = inproc->get_object(key)) return found;
  }
  if (auto interproc = storage<quiver_impl::i_interproc_object_storage_t>(
          runtime->get_interproc_object_storage())) {
    return interproc->get_object(key);
  }
  return nullptr;
}

}  // namespace quiver
