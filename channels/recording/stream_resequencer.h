#pragma once
// Decides which packets of one numbered stream enter a recording and
// renumbers them so that the recorded numbering runs without gaps from the
// first recorded packet. Waiting for a reset, it holds the stream's packets
// until the stream's reset control arrives and keeps those after it.

#include <cstdint>
#include <deque>

#include "base/memory/acquirable.h"
#include "base/wire/packet.h"
#include "base/wire/packet_registry.h"

namespace app {

class i_ordered_packet_sink_t {
 public:
  virtual ~i_ordered_packet_sink_t() = default;
  virtual void on_data(const std::uint8_t* bytes, std::uint32_t length) = 0;
};

class stream_resequencer_t {
 public:
  enum mode_t : std::int32_t { mode_off = 0, mode_pass = 1, mode_waiting = 2 };
  // Packets held while waiting; a stream that never resets loses its
  // oldest ones rather than growing without end.
  static constexpr std::size_t max_queued = 1024;

  // The registry knows 0x43; the owner adds the stream's other types.
  stream_resequencer_t(std::uint8_t kind, std::int32_t mode, i_ordered_packet_sink_t* sink);
  stream_resequencer_t(const stream_resequencer_t&) = delete;
  stream_resequencer_t& operator=(const stream_resequencer_t&) = delete;

  base::prot::packet_registry_t& registry() { return registry_; }

  void process(const std::uint8_t* bytes, std::uint32_t length);
  // Off becomes waiting for a reset.
  void start_waiting();
  // Passing: a source that starts again at 0 continues after the last output.
  void continue_after_restart();
  // Off also drops what waited.
  void set_mode(std::int32_t mode);

  std::int32_t mode() const { return mode_; }
  std::uint8_t last() const { return last_; }
  std::size_t queued() const { return queue_.size(); }

 private:
  void deliver(tqnet::packet_t& packet);

  i_ordered_packet_sink_t* sink_;
  base::prot::packet_registry_t registry_;
  std::uint8_t kind_;
  std::uint8_t base_ = 0;
  std::uint8_t last_ = 0;
  std::int32_t mode_;
  std::deque<base::auto_acquire_t<tqnet::packet_t>> queue_;
};

}  // namespace app
