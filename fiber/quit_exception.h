#pragma once
// Thrown out of receive() into a fiber that asked to end on the quit message;
// the fiber's entry catches it and ends the fiber normally.

#include "base/error/exception.h"

namespace fiber {

class quit_exception_t : public base::exception_t {
 public:
  // "An unknown error occurred.", like every exception of the family without a text.
  quit_exception_t() = default;
};

}  // namespace fiber
