#pragma once
// The call object of one method call: writes the argument block and reads
// the results. Built in the frame of the proxy method; the pending call
// refers to it while the caller waits.

#include "rpc/core/guid.h"
#include "rpc/streams/stream.h"

namespace quiver {

class call_t {
 public:
  static constexpr guid_t interface_id{0xded09de2c261b771ull, 0x23d71239390cb64full};
  virtual ~call_t() = default;
  virtual void write_arguments(i_stream_writer_t& out) = 0;
  virtual void read_results(i_stream_reader_t& in) = 0;
};

}  // namespace quiver
