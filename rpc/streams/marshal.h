#pragma once
// Objects that write themselves onto call streams instead of travelling as
// references.

#include "rpc/streams/stream.h"

namespace quiver {

class i_marshal_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xad921d604863662bull, 0x8809553a3db4000bull};
  virtual void marshal(i_stream_writer_t& out) = 0;
  virtual void unmarshal(i_stream_reader_t& in) = 0;
  // Most specific first; never empty.
  virtual guid_array_t get_class_ids() = 0;
};

class i_marshal_info_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xad921d604863662bull, 0x8809553a3db4000cull};
  virtual void set_class_ids(const guid_array_t& ids) = 0;
  virtual void set_size(std::uint32_t size) = 0;
};

}  // namespace quiver
