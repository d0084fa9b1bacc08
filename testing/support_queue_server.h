#pragma once
// The test relay's support-queue server: queues with names and member
// machines by role, requests with statuses, times and issuers. It answers
// the service's requests (0x4b) with the fields of their reply (0x4c, after
// the relay result) and, for every change, gives the notifications (0x4d)
// for that queue's machines. Status codes: 6 for an unknown request or
// queue, 5 for a queue the machine serves in no role that allows it, 3 for
// a request that does not decode, 8 for a permit before the machine
// accepted. An open request that is accepted becomes status 3. Not
// thread-safe: the relay calls it under its own lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

struct sq_record_t {
  std::string id;
  std::uint64_t queue = 0;
  std::uint8_t status = 0;
  std::uint64_t created = 0, start = 0, expire = 0;
  std::string text, issuer, email, username, locale, user_id, accept_link;
  std::uint64_t destination = 0;
  std::string destination_alias;
  std::uint64_t source = 0;
  std::string source_uid;
  std::uint64_t connected = 0;
  std::uint64_t accepted_at = 0, connected_at = 0, closed_at = 0;
  std::string case_ref, external_url;
  bool server_flag = false;
};

struct sq_queue_t {
  std::uint64_t id = 0;
  std::string name;
  // Client id to role (1 supporter, 2 user).
  std::map<std::uint32_t, std::uint8_t> members;
};

// A request the server got, as far as the tests look at it.
struct sq_request_log_t {
  std::uint32_t client = 0;
  std::uint8_t kind = 0;
  std::string request_id;
  std::vector<std::pair<std::uint64_t, std::uint8_t>> refs;  // kinds 2 and 3
  std::uint8_t side = 0;                                     // kind 9
  std::uint64_t session = 0;                                 // kind 13
};

// A 0x4d (type byte first) for one client.
struct sq_push_t {
  std::uint32_t client = 0;
  bytes_t packet;
};

class support_queue_server_t {
 public:
  // The 0x4c fields after the relay result: kind, status, body.
  bytes_t answer(std::uint32_t client, const bytes_t& request, std::vector<sq_push_t>& pushes);

  // Scripting; each change gives its notifications.
  std::vector<sq_push_t> add_queue(const sq_queue_t& queue);
  std::vector<sq_push_t> remove_membership(std::uint64_t queue, std::uint32_t client);
  std::vector<sq_push_t> drop_queue(std::uint64_t queue);
  std::vector<sq_push_t> rename_queue(std::uint64_t queue, const std::string& name);
  std::vector<sq_push_t> put_request(const sq_record_t& record);
  // The stored record of `id` (null: none).
  const sq_record_t* request(const std::string& id) const {
    const auto found = records_.find(id);
    return found == records_.end() ? nullptr : &found->second;
  }
  std::vector<sq_push_t> remove_request(const std::string& id);
  // Kind 1 state to `client`, and kind 8 (taken here) of a known request.
  bytes_t state_notice(std::uint32_t client) const;
  bytes_t taken_notice(const std::string& id) const;
  void set_state_text(const std::string& text) { state_text_ = text; }
  // The next answers to `kind` carry this status (and no body).
  void force_status(std::uint8_t kind, std::uint8_t status) { forced_[kind] = status; }
  void clear_forced() { forced_.clear(); }
  // The renewal interval a permit answers with.
  void set_permit_interval(std::uint32_t value) { permit_interval_ = value; }

  std::vector<sq_request_log_t> requests() const { return log_; }
  std::vector<sq_record_t> records() const;
  std::vector<sq_queue_t> queues() const;

  static void write_record(wire_writer_t& w, const sq_record_t& record);

 private:
  std::uint8_t answer_kind(std::uint32_t client, std::uint8_t kind, wire_reader_t& r,
                           wire_writer_t& body, std::vector<sq_push_t>& pushes,
                           sq_request_log_t& entry);
  // Kind 4 with the record to every member of its queue.
  void push_record(const sq_record_t& record, std::vector<sq_push_t>& pushes) const;
  bool member(std::uint64_t queue, std::uint32_t client, std::uint8_t role) const;

  std::map<std::uint64_t, sq_queue_t> queues_;
  std::map<std::string, sq_record_t> records_;
  // Request id to the machines that accepted it.
  std::map<std::string, std::vector<std::uint32_t>> accepted_;
  std::map<std::uint8_t, std::uint8_t> forced_;
  std::vector<sq_request_log_t> log_;
  std::string state_text_ = "ready";
  std::uint32_t permit_interval_ = 60;
  std::uint32_t next_id_ = 1;
};

}  // namespace testing
