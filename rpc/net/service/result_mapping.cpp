#include "rpc/net/service/result_mapping.h"

#include "rpc/core/except.h"

namespace quiver_impl {

std::uint32_t map_socket_result(const result_t& result) {
  namespace rc = quiver::rc;
  if (result.category == result_category_generic) {
    if (result.code == 1) return 0;
    if (result.code == 12) return rc::client_id_offline;
  }
  if (result.category == result_category_generic || result.category == result_category_tqnet) {
    // 3 names an invalid client id only among the relay network's codes;
    // generic 3 is a plain close.
    if (result.code == 3 && result.category == result_category_tqnet) return rc::invalid_client_id;
    if (result.code == 34) return rc::client_id_offline;
  }
  return rc::socket_closed;
}

std::uint32_t close_report_code(const result_t& result) {
  const std::uint32_t code = map_socket_result(result);
  return code == 0 ? quiver::rc::socket_closed : code;
}

}  // namespace quiver_impl
