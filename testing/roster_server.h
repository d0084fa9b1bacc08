#pragma once
// The test relay's address-book server: per registered client, address
// books and their entries with ids it assigns, tags, pages with totals and
// tag lists, per-entry results for the multi-entry requests and code 23
// for an unknown book or entry. It answers roster requests (0x1b) with the
// fields of their reply (0x1c) and records what it got. Not thread-safe:
// the relay calls it under its own lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

struct roster_entry_spec_t {
  std::uint64_t id = 0;
  std::string name;
  std::uint32_t client_id = 0;
  std::string alias;
  std::string host;  // as the client sent it, a path suffix folded in
  std::string comment;
  std::vector<std::string> tags;
};

struct roster_book_spec_t {
  std::uint64_t id = 0;
  std::string name;
  std::uint16_t flags = 0;
  std::vector<roster_entry_spec_t> entries;
};

struct roster_request_record_t {
  std::uint32_t client = 0;
  std::uint32_t link = 0;
  std::uint8_t type = 0;
  std::uint64_t roster_id = 0;  // the first one the request names; 0 when none
};

class roster_server_t {
 public:
  static constexpr std::uint8_t code_ok = 1;
  static constexpr std::uint8_t code_unknown = 23;
  static constexpr std::uint8_t code_bad_request = 5;

  // The reply's fields after the code for `request` (type byte first) of
  // `client`; `code` gets the reply's code.
  bytes_t answer(std::uint32_t client, std::uint32_t link, const bytes_t& request,
                 std::uint8_t& code);

  std::vector<roster_request_record_t> requests() const { return requests_; }
  // The client's books in id order.
  std::vector<roster_book_spec_t> books(std::uint32_t client) const;

 private:
  using books_t = std::map<std::uint64_t, roster_book_spec_t>;
  roster_book_spec_t* find_book(std::uint32_t client, std::uint64_t id);

  std::map<std::uint32_t, books_t> clients_;
  std::vector<roster_request_record_t> requests_;
  std::uint64_t next_id_ = 1;
};

}  // namespace testing
