#pragma once
// The local recording session behind the screen-recording service: a
// session host of kind 5 on the calling fiber, over a fresh IPC socket for
// the user's session process and a peer link without a peer.

#include "service/handler/handler_components.h"

namespace app {

class host_recording_runner_t : public i_recording_session_runner_t {
 public:
  void run_recording(service_core_t& core, session_entry_t& host, std::uint32_t mode,
                     std::uint32_t user) override;
};

}  // namespace app
