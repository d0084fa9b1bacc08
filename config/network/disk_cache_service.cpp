#include "config/network/disk_cache_service.h"

#include "config/network/quiver_stand_in.h"

namespace app {

namespace {
const char k_logger_name[] = "app.global_cache";
}  // namespace

global_cache_service_t::global_cache_service_t(bool shared, const disk_cache_dirs_t& dirs)
    : stand_in_network_service_t(1, base::string_t(), 0),
      logger_(k_logger_name),
      shared_(shared),
      dirs_(dirs) {}

global_cache_service_t::~global_cache_service_t() = default;

void global_cache_service_t::on_started() {
  bool prepared = false;
  cache_ = base::auto_acquire_t<disk_cache_t>(
      new disk_cache_t(disk_cache_shared, shared_, dirs_, &prepared));
  if (!prepared) {
    logger_.error("the shared cache has no directory; it is not offered");
    return;
  }
  const quiver_stand_in::runtime_ref_t runtime = quiver_stand_in::get_runtime();
  if (!runtime) {
    logger_.error("no RPC runtime to offer the shared cache in");
    return;
  }
  quiver_stand_in::i_unknown_t* object = static_cast<spine::i_cache_service_t*>(cache_.get());
  const quiver_stand_in::guid_t& id = spine::i_cache_service_t::interface_id;
  const bool inproc = runtime->get_inproc_object_storage()->publish(id, id, object);
  const bool interproc = runtime->get_interproc_object_storage()->publish(id, id, object);
  published_ = inproc && interproc;
  if (!published_) logger_.error("the shared cache could not be published");
}

void global_cache_service_t::on_stopped() {
  const quiver_stand_in::runtime_ref_t runtime = quiver_stand_in::get_runtime();
  if (runtime) {
    const quiver_stand_in::guid_t& id = spine::i_cache_service_t::interface_id;
    runtime->get_inproc_object_storage()->withdraw(id);
    runtime->get_interproc_object_storage()->withdraw(id);
  }
  published_ = false;
}

bool global_cache_service_t::handle_message(const fiber::msg_ref_t& /*msg*/) { return false; }

}  // namespace app
