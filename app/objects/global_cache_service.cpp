/*
 * Ties the global disk cache to the service's life: starting creates and publishes it, stopping
 * withdraws it.
 */
#include "app/objects/global_cache_service.h"

#include "app/objects/cache_directory.h"

namespace app {

global_cache_service_t::global_cache_service_t(bool shared, const disk_cache_dirs_t& dirs)
    : network_service_t(true, "disk_cache", true),
      logger_("app.global_cache"),
      shared_(shared),
      dirs_(dirs) {}

global_cache_service_t::~global_cache_service_t() = default;

void global_cache_service_t::on_started() {
  bool prepared = false;
  cache_ = base::auto_acquire_t<disk_cache_t>(
      new disk_cache_t(disk_cache_shared, shared_, dirs_, &prepared));
  // An unprepared cache would answer every open with nothing, so it is kept from lookups
  // altogether.
  if (!prepared) {
    logger_.error("The global cache has no directory; it is not offered");
    return;
  }
  published_ = publish_global_cache_service(cache_.get());
  if (!published_) logger_.error("The global cache could not be published");
}

void global_cache_service_t::on_stopped() {
  // Guarded by the flag, so a start that published nothing has nothing withdrawn in its name.
  if (published_) withdraw_global_cache_service();
  published_ = false;
}

void global_cache_service_t::handle_message(const fiber::msg_ref_t& /*msg*/) {}

}  // namespace app
