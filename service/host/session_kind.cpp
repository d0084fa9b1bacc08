#include "service/host/session_kind.h"

namespace app {

std::uint8_t logon_kind_of(std::uint32_t outcome) {
  switch (outcome) {
    case auth_accepted_by_user:
      return 2;
    case auth_password:
      return 1;
    case auth_token:
      return 0;
    default:
      return 5;
  }
}

}  // namespace app
