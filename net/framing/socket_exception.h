#pragma once
// The network layer's exception: a message and the result it stands for.

#include "base/error/exception.h"
#include "base/error/result.h"

namespace tqnet {

class socket_exception_t : public base::exception_t {
 public:
  // The result is result_unknown.
  explicit socket_exception_t(const base::string_t& message) : exception_t(message) {}
  socket_exception_t(const base::string_t& message, const result_t& result)
      : exception_t(message), result_(result) {}

  const result_t& result() const { return result_; }

 private:
  result_t result_;
};

}  // namespace tqnet
