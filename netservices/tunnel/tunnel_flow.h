#pragma once
// The bookkeeping of one tunnel connection, apart from its socket and its
// fiber: what the peer sent and the socket has not taken yet, the window of
// what this side sent and the peer has not credited back, and how each
// direction ends (see tunnel_pump.h for the exchange). The pump feeds it
// events and sends what it says is due.

#include <cstddef>
#include <cstdint>
#include <string>

#include "netservices/tunnel/tunnel_pump_limits.h"

namespace app {

class tunnel_flow_t {
 public:
  // What the far pump turned out to be.
  enum class peer_t { unknown, credit, plain };
  // What a data packet of the peer did; all but `ok` end the connection.
  enum class verdict_t { ok, gap, overrun, late };

  explicit tunnel_flow_t(const tunnel_pump_limits_t& limits) : limits_(limits) {}

  // The sequence number of this side's next data packet (the opening one
  // included).
  std::uint32_t next_sequence() { return next_to_send_++; }

  // The peer's data packet, bytes appended to what waits for the socket.
  verdict_t on_data(std::uint32_t sequence, const std::uint8_t* bytes, std::size_t size);
  // The peer's close packet. True: the connection ends now.
  bool on_close();
  // The peer said nothing in time: it is a plain one.
  void peer_silent();

  // Bytes waiting for the socket.
  const char* pending() const { return pending_.data() + pending_at_; }
  std::size_t pending_size() const { return pending_.size() - pending_at_; }
  // The socket took `size` of them.
  void taken(std::size_t size);
  // True once: the peer's direction ended and all of it is written.
  bool shut_write_due();

  bool may_read(bool room) const;
  // `size` bytes of the socket went out in a data packet.
  void sent(std::size_t size) { sent_ += size; }
  // The socket gave its end of file.
  void on_local_eof();
  // An error or a stop: the connection ends now.
  void abort();

  // Empty data packets (credits) and close packets to send now, in this order.
  std::uint32_t take_credits();
  std::uint32_t take_closes();

  bool done() const;
  peer_t peer() const { return peer_; }
  // Sent and not yet credited back.
  std::uint64_t in_flight() const { return sent_ - credited_; }
  std::uint64_t written() const { return written_; }

 private:
  void settle();
  void end_local_direction();

  const tunnel_pump_limits_t limits_;
  peer_t peer_ = peer_t::unknown;
  bool first_seen_ = false;
  std::uint32_t expected_ = 0;
  std::uint32_t next_to_send_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t credited_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t credits_given_ = 0;
  std::uint32_t credits_due_ = 0;
  std::string pending_;
  std::size_t pending_at_ = 0;
  bool local_eof_ = false;
  bool local_ended_ = false;  // the local end of file reached the peer's form
  std::uint32_t peer_closes_ = 0;
  std::uint32_t closes_wanted_ = 0;
  std::uint32_t closes_sent_ = 0;
  bool draining_ = false;  // plain: write out what waits, then end
  bool ended_ = false;
  bool shut_ = false;
};

}  // namespace app
