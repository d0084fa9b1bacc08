#pragma once
// A boolean property held on by any number of holders: the first acquire
// saves its value and switches it on, the last release puts the saved value
// back. Releases without holders do nothing.

#include <cstdint>
#include <functional>

#include "base/sync/mutex.h"

namespace app {

class counted_switch_t {
 public:
  counted_switch_t(std::function<bool()> get, std::function<void(bool)> set)
      : get_(std::move(get)), set_(std::move(set)) {}

  void acquire();
  void release();
  std::int32_t holders();

 private:
  std::function<bool()> get_;
  std::function<void(bool)> set_;
  base::mutex_t lock_;
  bool saved_ = false;
  std::int32_t count_ = 0;
};

}  // namespace app
