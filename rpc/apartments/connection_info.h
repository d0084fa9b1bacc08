#pragma once
// How the service reaches one peer machine; carried by the transport's
// connection-information calls.

#include <cstdint>

#include "base/strings/string.h"

namespace quiver {
class i_stream_writer_t;
class i_stream_reader_t;
}  // namespace quiver

namespace quiver_impl {

struct connection_info_t {
  std::int32_t route = 0;  // 0 none, 1 direct or hole-punched, 2 relay
  bool peer_is_local = false;
  base::string_t peer_address;
  base::string_t cipher;

  // Four fields.
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
};

}  // namespace quiver_impl
