#pragma once
// The requests of the sessions of this process to keep the local user's
// keyboard and pointer off the machine while a peer controls it, turned
// into the mode the service's local input filter runs in (packet 0x45).
// Requests are kept per session: the mode is the strongest one a live
// request needs, and a session's end takes back its own requests only, so
// one session ending never lifts another's block.

#include <cstdint>
#include <mutex>
#include <vector>

namespace app {

// The filter's modes; broken_by_key comes back from the filter only (the
// local user pressed Escape or Return under block_privacy).
enum local_input_mode_t : std::uint8_t {
  local_input_free = 0,
  local_input_blocked = 1,
  local_input_privacy = 2,
  local_input_broken_by_key = 3,
};

// Where a mode goes (the service link).
class i_local_input_mode_sink_t {
 public:
  virtual ~i_local_input_mode_sink_t() = default;
  virtual void send_local_input_mode(local_input_mode_t mode) = 0;
};

class local_input_blocks_t {
 public:
  // `sink` outlives the counter.
  explicit local_input_blocks_t(i_local_input_mode_sink_t& sink) : sink_(sink) {}

  void block(std::uint64_t session);
  // Privacy: the filter also answers Escape or Return; always sent, so the
  // filter watches for the keys again.
  void block_privacy(std::uint64_t session);
  // Takes back the session's latest request; nothing when it has none.
  void unblock(std::uint64_t session);
  // Takes back every request of the session and sends the mode left.
  void reset(std::uint64_t session);

  local_input_mode_t mode();
  std::size_t requests();

 private:
  struct request_t {
    std::uint64_t session;
    local_input_mode_t mode;
  };
  local_input_mode_t strongest() const;
  // Sends the mode left when it changed (always when `force`).
  void settle(bool force);

  i_local_input_mode_sink_t& sink_;
  // Sends go out under the lock too, so two sessions' modes reach the
  // service in the order the counter reached them.
  std::mutex lock_;
  std::vector<request_t> requests_;
  local_input_mode_t sent_ = local_input_free;
};

}  // namespace app
