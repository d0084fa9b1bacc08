#pragma once
// LAN discovery announcements larger than one fragment travel as numbered
// fragments, one UDP datagram each; the receiver puts them back together per
// sender and posts every completed payload to its fiber. The reassembler
// bounds what strangers on the LAN can make it hold: fragments per payload,
// partial payloads per sender and in total (the oldest go first).

#include <cstdint>

#include "base/containers/array.h"
#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "fiber/msg.h"
#include "fiber/time_source.h"
#include "net/address/net_address.h"

namespace tqnet {

constexpr std::uint8_t fragment_marker = 0x42;
constexpr std::uint32_t fragment_header_size = 17;

// A completed payload with its sender.
class fragment_data_t : public fiber::message_t<fragment_data_t> {
 public:
  static constexpr const char msg_name[] = "fragment_data_t";
  fragment_data_t(const base::auto_blob_t& bytes, const net_address_t& from)
      : payload(bytes), sender(from) {}
  FIBER_MSG_FIELDS(payload, sender)
  base::auto_blob_t payload;
  net_address_t sender;
};

class fragment_reassembler_t {
 public:
  static constexpr std::uint32_t purge_after_ms = 10000;
  static constexpr std::uint16_t max_fragments = 256;
  static constexpr std::uint32_t max_pending_per_sender = 8;
  static constexpr std::uint32_t max_pending = 64;

  // `clock` (not owned) replaces the monotonic stopwatch; tests pass one.
  explicit fragment_reassembler_t(std::uint32_t max_fragment_size,
                                  fiber::i_time_source_t* clock = nullptr);
  ~fragment_reassembler_t();
  fragment_reassembler_t(const fragment_reassembler_t&) = delete;
  fragment_reassembler_t& operator=(const fragment_reassembler_t&) = delete;

  // True when the datagram was a valid fragment and was stored or completed
  // a payload (posted to the current fiber as fragment_data_t).
  bool add_fragment(const base::auto_blob_t& datagram, const net_address_t& sender);

  std::uint32_t max_fragment_size() const { return max_fragment_size_; }
  std::uint32_t pending_count() const { return pending_.count(); }

 private:
  struct partial_t {
    std::uint64_t id = 0;
    std::uint16_t count = 0;
    std::uint16_t received = 0;
    net_address_t sender;
    struct slot_t {
      base::auto_blob_t data;
      bool filled = false;
    };
    base::data::array_t<slot_t> slots;
    std::int64_t started_us = 0;
  };

  std::int64_t now_us();
  void purge();
  void make_room(const net_address_t& sender);
  void deliver(partial_t& entry);

  base::logger_t logger_;
  std::uint32_t max_fragment_size_;
  fiber::i_time_source_t* clock_;
  fiber::stopwatch_time_source_t own_clock_;
  base::data::list_t<partial_t> pending_;
};

// One datagram per fragment of `payload`, each at most the reassembler's
// maximum fragment size of data; an empty payload gives none.
void split_into_fragments(base::data::array_t<base::auto_blob_t>& fragments,
                          const fragment_reassembler_t& reassembler,
                          const base::auto_blob_t& payload);

}  // namespace tqnet
