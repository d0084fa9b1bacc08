#pragma once
// Names one apartment: a thread or fiber, in a process, on a machine.

#include <cstdint>
#include <tuple>

#include "base/strings/string.h"

namespace quiver {

class i_stream_writer_t;
class i_stream_reader_t;

struct rpc_address_t {
  std::uint32_t thread_id = 0;
  std::uint32_t process_id = 0;  // 0: reachable only inside its own process
  std::uint32_t fiber_id = 0;    // 0: a plain thread
  std::uint64_t network_id = 0;  // 0: this machine

  // "(%llu|%u|%u|%u)": network, process, thread, fiber.
  base::string_t to_string() const;

  // The 28-byte versioned form (count 4, size 24).
  void write(i_stream_writer_t& out) const;
  void read(i_stream_reader_t& in);

  auto key() const { return std::tie(thread_id, process_id, fiber_id, network_id); }
  friend bool operator==(const rpc_address_t& a, const rpc_address_t& b) {
    return a.key() == b.key();
  }
  friend bool operator<(const rpc_address_t& a, const rpc_address_t& b) {
    return a.key() < b.key();
  }
};

}  // namespace quiver
