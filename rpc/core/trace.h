#pragma once
// The RPC trace of one runtime: while active, every call carries its name
// and a sequence number, and both sides log it. Traces nest.

#include <cstdint>
#include <vector>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "rpc/core/guid.h"

namespace quiver {

struct trace_record_t {
  bool active = false;
  std::uint32_t count = 0;
  base::string_t name;
  guid_t method_id;
};

class rpc_trace_t : public base::acquirable_t, public trace_record_t {
 public:
  void start(const base::string_t& trace_name);
  // e_fail without a matching start.
  void stop();

 private:
  std::vector<trace_record_t> stack_;
};

// Clears the trace for its scope and puts the flag back at the end.
class trace_suspension_t {
 public:
  explicit trace_suspension_t(rpc_trace_t& trace) : trace_(trace), active_(trace.active) {
    trace.active = false;
  }
  ~trace_suspension_t() { trace_.active = active_; }
  trace_suspension_t(const trace_suspension_t&) = delete;
  trace_suspension_t& operator=(const trace_suspension_t&) = delete;

 private:
  rpc_trace_t& trace_;
  bool active_;
};

}  // namespace quiver
