#include "channels/input/local_input_blocks.h"

#include <algorithm>

namespace app {

void local_input_blocks_t::block(std::uint64_t session) {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.push_back({session, local_input_blocked});
  settle(false);
}

void local_input_blocks_t::block_privacy(std::uint64_t session) {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.push_back({session, local_input_privacy});
  settle(true);
}

void local_input_blocks_t::unblock(std::uint64_t session) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto latest = std::find_if(requests_.rbegin(), requests_.rend(),
                                   [session](const request_t& r) { return r.session == session; });
  if (latest == requests_.rend()) {
    // An unblock without a request still frees input nobody holds.
    if (requests_.empty()) settle(true);
    return;
  }
  requests_.erase(std::next(latest).base());
  settle(false);
}

void local_input_blocks_t::reset(std::uint64_t session) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(requests_, [session](const request_t& r) { return r.session == session; });
  settle(true);
}

local_input_mode_t local_input_blocks_t::mode() {
  std::lock_guard<std::mutex> guard(lock_);
  return strongest();
}

std::size_t local_input_blocks_t::requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_.size();
}

local_input_mode_t local_input_blocks_t::strongest() const {
  local_input_mode_t mode = local_input_free;
  for (const request_t& r : requests_) mode = std::max(mode, r.mode);
  return mode;
}

void local_input_blocks_t::settle(bool force) {
  const local_input_mode_t now = strongest();
  if (!force && now == sent_) return;
  sent_ = now;
  sink_.send_local_input_mode(now);
}

}  // namespace app
