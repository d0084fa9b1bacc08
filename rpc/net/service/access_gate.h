#pragma once
// Which peer machines may hand RPC connections to this one. Until access
// decisions exist, a setting lists the admitted client ids; empty (the
// default) admits none.

#include <cstdint>
#include <set>

#include "base/strings/string.h"

namespace quiver_impl {

class access_gate_t {
 public:
  access_gate_t() = default;
  // Decimal client ids separated by commas, semicolons or white space;
  // a malformed entry, 0 or an id above 32 bits is left out.
  explicit access_gate_t(const base::string_t& listed);

  bool admits(std::uint64_t peer) const { return admitted_.count(peer) != 0; }
  std::size_t size() const { return admitted_.size(); }

 private:
  std::set<std::uint64_t> admitted_;
};

}  // namespace quiver_impl
