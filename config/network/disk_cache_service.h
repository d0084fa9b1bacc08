#pragma once
// The shared-cache service of the service process: it creates the shared
// disk cache when its actor starts and publishes it in the actor's RPC
// runtime, in-process and inter-process, under the cache interface's id,
// so that every component and process finds it; it withdraws it on stop.

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "config/network/disk_cache.h"
#include "config/network/stand_in_network_service.h"

namespace app {

class global_cache_service_t : public stand_in_network_service_t {
 public:
  // `shared`: the system-wide service keeps the cache in the system data
  // directory, a per-user service in the user's.
  global_cache_service_t(bool shared, const disk_cache_dirs_t& dirs);
  ~global_cache_service_t() override;

  // Whether both storages took the cache at start.
  bool published() const { return published_; }

 protected:
  void on_started() override;
  void on_stopped() override;
  bool handle_message(const fiber::msg_ref_t& msg) override;

 private:
  base::logger_t logger_;
  bool shared_;
  disk_cache_dirs_t dirs_;
  base::auto_acquire_t<disk_cache_t> cache_;
  bool published_ = false;
};

}  // namespace app
