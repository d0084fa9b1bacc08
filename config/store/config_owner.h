#pragma once
// The owner of a configuration provider, told at which location something
// changed so that it can tell the other processes (13: after a batch).

#include <cstdint>

namespace config {

class i_config_owner_t {
 public:
  virtual ~i_config_owner_t() = default;
  virtual void config_changed(int32_t location) = 0;
};

}  // namespace config
