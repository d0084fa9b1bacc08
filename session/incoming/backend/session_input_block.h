#pragma once
// One incoming session's view of the backend's local input block counter:
// its requests are kept under its own number, so its end takes back its
// own blocks and leaves the other sessions' in force.

#include <cstdint>

#include "channels/input/local_input_blocks.h"
#include "session/incoming/incoming_session.h"

namespace app {

class session_input_block_t final : public i_local_input_t {
 public:
  session_input_block_t(local_input_blocks_t& blocks, std::uint64_t session)
      : blocks_(blocks), session_(session) {}

  void block() override { blocks_.block(session_); }
  void block_privacy() override { blocks_.block_privacy(session_); }
  void unblock() override { blocks_.unblock(session_); }
  void reset() override { blocks_.reset(session_); }
  // The backend runs no local input monitor of its own.
  void set_monitor_enabled(bool) override {}

 private:
  local_input_blocks_t& blocks_;
  std::uint64_t session_;
};

}  // namespace app
