#pragma once
// The service process's global cache ("disk_cache"): its actor creates the
// global disk cache when it starts and publishes it in its RPC runtime,
// in-process and inter-process, under the cache service interface's id, so
// that every component and every process of the service's user finds it;
// calls from other processes run on the actor. It withdraws it on stop.

#include "app/objects/disk_cache.h"
#include "app/objects/network_service.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"

namespace app {

class global_cache_service_t final : public network_service_t {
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
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  base::logger_t logger_;
  bool shared_;
  disk_cache_dirs_t dirs_;
  base::auto_acquire_t<disk_cache_t> cache_;
  bool published_ = false;
};

}  // namespace app
