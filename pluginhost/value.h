#pragma once
// The base of every interface whose objects travel by value, and the holder
// that keeps such a value when this process lacks its class.

#include "rpc/kit/value.h"

namespace spine {

class i_value_t : public quiver::i_marshal_t {
 public:
  static constexpr quiver::guid_t interface_id{0x3267d40094acf17bull, 0x0b216adcd03c21c3ull};
  static constexpr const char interface_name[] = "spine::i_value_t";
  static const quiver::guid_array_t& iids() { return quiver::id_list<i_value_t>(); }
};

// Made for values whose id list starts with i_value_t's id: keeps the list
// and the bytes as they came and writes them out unchanged.
using value_holder_t = quiver::value_holder_of_t<i_value_t>;

}  // namespace spine
