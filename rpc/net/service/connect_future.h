#pragma once
// The one-shot completion of a connection attempt: the waiting side
// publishes it, the connecting side calls back with the outcome.

#include <cstdint>

#include "rpc/net/interfaces/service.h"

namespace quiver_impl {

class tqnet_connect_future_t final : public quiver::object_t<i_tqnet_connect_future_t> {
 public:
  void callback(std::int32_t result) override {
    done_ = true;
    code_ = result;
  }
  bool done() const { return done_; }
  std::int32_t code() const { return code_; }

 private:
  bool done_ = false;
  std::int32_t code_ = 0;
};

}  // namespace quiver_impl
