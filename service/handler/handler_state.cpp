#include "service/handler/handler_state.h"

namespace app {

bool same_process(const ipc_process_info_t& a, const ipc_process_info_t& b) {
  return a.text == b.text && a.user_id == b.user_id && a.role == b.role &&
         a.process.pid == b.process.pid && a.process.word == b.process.word;
}

}  // namespace app
