#pragma once
// How much of the network apartment's event queue each peer's messages
// hold. The queue runs only when no operation that may wait is running, so
// a peer could otherwise fill memory at link rate meanwhile; past its bound
// a peer's messages are refused until some of its queued ones have run.

#include <cstddef>
#include <cstdint>
#include <map>

namespace quiver_impl {

class peer_backlog_t {
 public:
  // 1024 messages or 32 MiB (32 frames of the largest size) per peer: far
  // more than a peer's users have in flight while a dial holds the queue,
  // and a bounded cost for a peer that floods.
  static constexpr std::uint32_t default_max_messages = 1024;
  static constexpr std::uint64_t default_max_bytes = 32ull * 1024 * 1024;

  peer_backlog_t() = default;
  peer_backlog_t(std::uint32_t max_messages, std::uint64_t max_bytes)
      : max_messages_(max_messages), max_bytes_(max_bytes) {}

  // True when the message may wait in the queue (it is counted); false past
  // the bound (it is counted as dropped).
  bool admit(std::uint64_t peer, std::size_t bytes);
  // A counted message of `peer` left the queue.
  void taken(std::uint64_t peer, std::size_t bytes);
  // Messages of `peer` refused since the last end_drops.
  std::uint32_t dropped(std::uint64_t peer) const;
  // Ends a run of refusals: gives their count and starts counting anew.
  std::uint32_t end_drops(std::uint64_t peer);
  void clear() { peers_.clear(); }

 private:
  struct tally_t {
    std::uint32_t messages = 0;
    std::uint64_t bytes = 0;
    std::uint32_t dropped = 0;
  };
  void forget_if_idle(std::map<std::uint64_t, tally_t>::iterator it);

  std::uint32_t max_messages_ = default_max_messages;
  std::uint64_t max_bytes_ = default_max_bytes;
  std::map<std::uint64_t, tally_t> peers_;
};

}  // namespace quiver_impl
