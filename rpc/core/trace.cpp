#include "rpc/core/trace.h"

#include "rpc/core/except.h"

namespace quiver {

void rpc_trace_t::start(const base::string_t& trace_name) {
  stack_.push_back(*this);
  active = true;
  count = 0;
  name = trace_name;
}

void rpc_trace_t::stop() {
  if (stack_.empty()) throw except_t(rc::e_fail);
  static_cast<trace_record_t&>(*this) = stack_.back();
  stack_.pop_back();
}

}  // namespace quiver
