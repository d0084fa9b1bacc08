#pragma once
// The support queue's records beside the request record: queue
// registrations, names, queue announcements, the server's state, the
// subsets of a request that a submission writes and the fetch query. Lists
// keep their old content when a read fails and are never reserved by their
// count.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/strings/string.h"
#include "base/wire/wire.h"
#include "protocol/service/session_queue_packet.h"

namespace app {

enum session_queue_role_t : std::uint8_t {
  session_queue_supporter = 1,
  session_queue_user = 2,
};
// "user" for 2, "supporter" for anything else.
const char* session_queue_role_name(std::uint32_t role);

// Status codes of commands and server requests.
enum session_queue_result_t : std::uint8_t {
  sq_error = 0,
  sq_success = 1,
  sq_not_implemented = 2,
  sq_bad_request = 3,
  sq_not_authorized = 4,
  sq_not_allowed = 5,
  sq_not_found = 6,
  sq_expired = 7,
  sq_not_ready = 8,
  sq_busy = 9,
  sq_invalid_email = 10,
  sq_limit_exceeded = 11,
};
// "error", "not_implemented", ...; "(unknown)" above 11.
const char* session_queue_result_name(std::uint32_t result);

// A wider value that travels as one byte.
template <class io_t, class T>
void byte_field(io_t& io, T& value) {
  std::uint8_t byte = static_cast<std::uint8_t>(value);
  io.u8(byte);
  if constexpr (io_t::reading) {
    if (io.ok()) value = static_cast<T>(byte);
  }
}

// A list read into a fresh container that replaces `list` only when the
// read succeeded.
template <class io_t, class C, class... F>
void kept_list(io_t& io, C& list, F... each) {
  if constexpr (io_t::reading) {
    C read;
    io.list32(read, each...);
    if (io.ok()) list = std::move(read);
  } else {
    io.list32(list, each...);
  }
}

struct session_queue_ref_t {
  std::uint64_t queueId = 0;
  std::uint8_t role = 0;
  std::uint64_t auxId = 0;
  base::string_t auxText;

  template <class io_t>
  void fields(io_t& io) {
    io.u64(queueId).u8(role).u64(auxId).str(auxText);
  }
  bool operator==(const session_queue_ref_t&) const = default;
};

struct session_queue_name_t {
  std::uint64_t queueId = 0;
  base::string_t name;

  template <class io_t>
  void fields(io_t& io) {
    io.u64(queueId).str(name);
  }
  bool operator==(const session_queue_name_t&) const = default;
};

struct session_queue_info_t {
  std::uint64_t queueId = 0;
  std::uint8_t role = 0;
  std::uint64_t auxId = 0;
  base::string_t auxText;
  std::uint64_t nameId = 0;
  base::string_t name;

  template <class io_t>
  void fields(io_t& io) {
    io.u64(queueId).u8(role).u64(auxId).str(auxText).u64(nameId).str(name);
  }
};

struct session_queue_state_t {
  std::vector<session_queue_ref_t> queues;
  std::vector<session_queue_name_t> names;
  std::vector<session_request_t> requests;
  base::string_t stateText;

  template <class io_t>
  void fields(io_t& io) {
    kept_list(io, queues);
    kept_list(io, names);
    kept_list(io, requests);
    io.str(stateText);
  }
};

// A new request as the server takes it: a subset of the record, three
// texts cut to their byte limits.
struct session_request_submit_t {
  static constexpr std::uint32_t text_limit = 4096;
  static constexpr std::uint32_t name_limit = 256;

  session_request_t request;
  bool sendLink = false;
  std::uint32_t extraNumber = 0;

  void write(base::prot::data_writer_t& writer) const;
};

struct session_queue_fetch_t {
  std::uint32_t firstNumber = 50;
  std::uint32_t secondNumber = 0;
  std::uint8_t viewMode = 1;
  std::uint8_t selection = 2;
  bool marker = false;
  std::uint32_t viewFlags = 61;
  std::uint64_t filterCid2 = 0;
  std::uint64_t filterCid1 = 0;
  base::string_t firstText;
  std::vector<base::string_t> textList;
  std::vector<std::uint64_t> queueIds;
  base::string_t secondText;

  template <class io_t>
  void fields(io_t& io) {
    io.u32(firstNumber).u32(secondNumber).u8(viewMode).u8(selection).boolean(marker);
    io.u32(viewFlags).u64(filterCid2).u64(filterCid1).str(firstText);
    kept_list(io, textList);
    kept_list(io, queueIds);
    io.str(secondText);
  }
};

// The first `limit` bytes of `text` (a cut may split a character).
base::string_t cut_text(const base::string_t& text, std::uint32_t limit);

}  // namespace app
