#pragma once
// The service's packets to the frontends over IPC: the answer to one
// support-queue command (0x79) and the update stream (0x7a). No revision
// byte.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/wire/fields_packet.h"
#include "protocol/service/session_queue_records.h"

namespace app {

class session_queue_update_packet_t
    : public tqnet::fields_packet_t<session_queue_update_packet_t, 0x7a00> {
 public:
  // A name travels with at most this many bytes.
  static constexpr std::uint32_t name_limit = 256;

  enum kind_t : std::uint32_t {
    ready = 0,
    reset = 1,
    queues_added = 2,
    queues_removed = 3,
    requests_changed = 4,
    requests_removed = 5,
    names_changed = 6,
    queues_dropped = 7,
    taken_added = 8,
    taken_removed = 9,
  };

  explicit session_queue_update_packet_t(std::uint32_t kind = ready) : kind(kind) {}
  explicit session_queue_update_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    byte_field(io, kind);
    switch (kind) {
      case queues_added:
      case queues_removed:
        kept_list(io, refs);
        break;
      case requests_changed:
        kept_list(io, requests);
        break;
      case requests_removed:
      case taken_added:
      case taken_removed:
        kept_list(io, ids);
        break;
      case names_changed:
        kept_list(io, names, [](auto& inner, session_queue_name_t& name) {
          if constexpr (std::remove_reference_t<decltype(inner)>::reading) {
            name.fields(inner);
          } else {
            inner.u64(name.queueId).str(cut_text(name.name, name_limit));
          }
        });
        break;
      case queues_dropped:
        kept_list(io, queueIds);
        break;
      default:
        break;
    }
  }

  std::uint32_t kind = ready;
  std::vector<session_request_t> requests;
  std::vector<base::string_t> ids;
  std::vector<session_queue_name_t> names;
  std::vector<std::uint64_t> queueIds;
  std::vector<session_queue_ref_t> refs;
};

class session_queue_reply_packet_t
    : public tqnet::fields_packet_t<session_queue_reply_packet_t, 0x7900> {
 public:
  session_queue_reply_packet_t(std::uint32_t kind, std::uint32_t sequence)
      : sequence(sequence), kind(kind) {}
  explicit session_queue_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(sequence);
    byte_field(io, kind);
    byte_field(io, result);
    switch (kind) {
      case 0:
        io.str(stateText);
        break;
      case 1:
      case 2:
      case 3:
      case 9:
        io.str(text).rec(request);
        break;
      case 4:
        io.str(text).u8(reason);
        break;
      case 5:
      case 6:
        io.rec(request);
        break;
      case 7:
      case 8:
      case 10:
      case 11:
      case 14:
      case 16:
        io.str(text);
        break;
      case 13:
        io.str(text).str(secondText);
        break;
      case 15:
        io.u32(returnedCount).u32(totalCount).u32(firstNumber).u32(secondNumber);
        kept_list(io, requests);
        break;
      default:
        break;
    }
  }

  std::uint32_t sequence = 0;
  std::uint32_t kind = 0;
  std::uint32_t result = sq_error;
  session_request_t request;
  base::string_t text;
  base::string_t stateText;
  std::uint8_t reason = 0;
  base::string_t secondText;
  std::vector<session_request_t> requests;
  std::uint32_t returnedCount = 0;
  std::uint32_t totalCount = 0;
  std::uint32_t firstNumber = 0;
  std::uint32_t secondNumber = 0;
};

}  // namespace app
