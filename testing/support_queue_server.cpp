/*
 * Keeps support queues, their members and the request records in memory and answers client
 * requests about them. answer() reads the kind, lets answer_kind do the work and wraps the
 * resulting status and body into a reply. Nothing is sent from here: a change that clients should
 * hear about becomes notices, each paired with its receiver, in a list handed to the caller. The
 * methods from add_queue to remove_request change the same state outside a client's request and
 * return their notices in the same form, while records() and queues() give copies for inspection.
 */
#include "testing/support_queue_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace testing {
namespace {

// The status byte that follows the kind in a reply; a body comes after it only for ok.
constexpr std::uint8_t ok = 1, bad_request = 3, not_allowed = 5, not_found = 6, not_ready = 8;

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Puts the three-byte head before a notice body. The kinds used below are 2 queue added, 3
// membership removed, 4 record new or changed, 5 record removed, 6 queue renamed, 7 queue dropped
// and 8 record accepted.
bytes_t notice(std::uint8_t kind, const bytes_t& body) {
  return wire_writer_t().u8(0x4d).u8(0).u8(kind).raw(body).take();
}

// Fills in only what the client supplies; id, creation time and issuer are set by the caller,
// which must check r.ok() first. The two values that are not stored still have to be read to reach
// the destination.
void read_submission(wire_reader_t& r, sq_record_t& record) {
  record.queue = r.u64();
  record.source = r.u64();
  record.source_uid = r.str();
  record.start = r.u64();
  record.text = r.str();
  record.email = r.str();
  record.username = r.str();
  record.locale = r.str();
  record.user_id = r.str();
  r.u32();  // the duration or 0
  r.u8();   // whether a link is mailed
  record.destination = r.u64();
}

}  // namespace

// The one place that fixes a record's field order, shared by replies, the state and the notices. A
// change here alters all of them at once.
void support_queue_server_t::write_record(wire_writer_t& w, const sq_record_t& c) {
  w.str(c.id).u64(c.queue).u8(c.status).u64(c.created).u64(c.start).u64(c.expire);
  w.str(c.text).str(c.issuer).str(c.email).str(c.username).str(c.locale).str(c.user_id);
  w.str(c.accept_link).u64(c.destination).str(c.destination_alias).u64(c.source).str(c.source_uid);
  w.u64(c.connected).u64(c.accepted_at).u64(c.connected_at).u64(c.closed_at);
  w.str(c.case_ref).str(c.external_url).u8(c.server_flag ? 1 : 0);
}

// Role 0 accepts a member of whatever role; another value must match exactly. An unknown queue has
// no members, so the answer is false.
bool support_queue_server_t::member(std::uint64_t queue, std::uint32_t client,
                                    std::uint8_t role) const {
  const auto found = queues_.find(queue);
  if (found == queues_.end()) return false;
  const auto who = found->second.members.find(client);
  return who != found->second.members.end() && (role == 0 || who->second == role);
}

// Queues one notice for each member of the record's queue, whatever the role and including the
// client that caused the change. The record is written as it is now, so call this after the last
// change to it. With an unknown queue nothing is added.
void support_queue_server_t::push_record(const sq_record_t& record,
                                         std::vector<sq_push_t>& pushes) const {
  const auto found = queues_.find(record.queue);
  if (found == queues_.end()) return;
  wire_writer_t body;
  body.u32(1);
  write_record(body, record);
  for (const auto& [client, role] : found->second.members)
    pushes.push_back({client, notice(4, body.bytes())});
}

// Builds a client's full picture in four parts: its memberships, the names of those queues, the
// records it may see, and the state text. The first two lists have the same length and order.
bytes_t support_queue_server_t::state_notice(std::uint32_t client) const {
  wire_writer_t w;
  std::vector<const sq_queue_t*> mine;
  for (const auto& [id, queue] : queues_)
    if (queue.members.count(client) != 0) mine.push_back(&queue);
  w.u32(static_cast<std::uint32_t>(mine.size()));
  for (const sq_queue_t* queue : mine)
    w.u64(queue->id).u8(queue->members.at(client)).u64(0).str("");
  w.u32(static_cast<std::uint32_t>(mine.size()));
  for (const sq_queue_t* queue : mine) w.u64(queue->id).str(queue->name);
  std::vector<const sq_record_t*> seen;
  for (const auto& [id, record] : records_) {
    // Members with role 1 see a queue's records, and a client also sees those it is the source of,
    // even without belonging to the queue.
    if (member(record.queue, client, 1) || record.source == client) seen.push_back(&record);
  }
  w.u32(static_cast<std::uint32_t>(seen.size()));
  for (const sq_record_t* record : seen) write_record(w, *record);
  w.str(state_text_);
  return w.take();
}

bytes_t support_queue_server_t::taken_notice(const std::string& id) const {
  wire_writer_t body;
  const auto found = records_.find(id);
  // An id without a record yields an empty one, so the notice keeps its layout.
  write_record(body, found == records_.end() ? sq_record_t{} : found->second);
  return notice(8, body.bytes());
}

bytes_t support_queue_server_t::answer(std::uint32_t client, const bytes_t& request,
                                       std::vector<sq_push_t>& pushes) {
  // Type, revision, request id, then the kind.
  wire_reader_t r(request, 6);
  const std::uint8_t kind = static_cast<std::uint8_t>(r.u8());
  sq_request_log_t entry;
  entry.client = client;
  entry.kind = kind;
  wire_writer_t body;
  std::uint8_t status = bad_request;
  const auto forced = forced_.find(kind);
  if (!r.ok()) {
    status = bad_request;
  } else if (forced != forced_.end()) {
    // A forced status replaces the handling altogether: the fields are not decoded and no state
    // changes, but the request is still logged.
    status = forced->second;
  } else {
    status = answer_kind(client, kind, r, body, pushes, entry);
    // Checked again because answer_kind does not test each read. A request that ran short becomes
    // bad_request whatever status came back, and its notices are dropped.
    if (!r.ok()) {
      status = bad_request;
      pushes.clear();
    }
  }
  log_.push_back(entry);
  wire_writer_t w;
  w.u8(kind).u8(status);
  if (status == ok) w.raw(body.bytes());
  return w.take();
}

std::uint8_t support_queue_server_t::answer_kind(std::uint32_t client, std::uint8_t kind,
                                                 wire_reader_t& r, wire_writer_t& body,
                                                 std::vector<sq_push_t>& pushes,
                                                 sq_request_log_t& entry) {
  // Reads the id and logs it even if no record has it. Null also stands for a failed read; the
  // not_found that follows is then turned into bad_request by answer().
  const auto known = [&](std::string& id) -> sq_record_t* {
    id = r.str();
    entry.request_id = id;
    const auto found = records_.find(id);
    return r.ok() && found != records_.end() ? &found->second : nullptr;
  };
  std::string id;
  switch (kind) {
    case 1:
      r.u32();
      body.raw(state_notice(client));
      return ok;
    case 2:
    case 3: {
      const std::uint32_t count = r.u32();
      for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::uint64_t queue = r.u64();
        const std::uint8_t role = static_cast<std::uint8_t>(r.u8());
        if (r.ok()) entry.refs.push_back({queue, role});
      }
      // Two passes: all queues are checked before a membership changes. With refs to queue 5 and
      // an unknown queue 9, the reply is not_found and queue 5 stays as it was. Queue 0 passes the
      // check and is skipped.
      if (!r.ok()) return bad_request;
      for (const auto& [queue, role] : entry.refs) {
        if (queue != 0 && queues_.count(queue) == 0) return not_found;
      }
      for (const auto& [queue, role] : entry.refs) {
        if (queue == 0) continue;
        // Kind 2 joins or overwrites the role; kind 3 leaves, and its role is only logged.
        if (kind == 2)
          queues_[queue].members[client] = role;
        else
          queues_[queue].members.erase(client);
      }
      return ok;
    }
    case 4:
    case 5: {
      sq_record_t record;
      read_submission(r, record);
      if (!r.ok()) return bad_request;
      if (queues_.count(record.queue) == 0) return not_found;
      // Shaped as the service issues them (six to eight digits and
      // consonants), so the programs' id checks let them through.
      char id[16];
      // At least four digits and, through the modulo, at most six: 7 gives sq0007 and 123456 gives
      // sq123456, so the text fits the buffer.
      std::snprintf(id, sizeof id, "sq%04u", static_cast<unsigned>(next_id_++ % 1000000));
      record.id = id;
      record.created = now_ms();
      record.issuer = kind == 4 ? "requester" : std::to_string(client);
      // For kind 5 the sender itself is the source, whatever the request said; this lets
      // state_notice show it the record later.
      if (kind == 5) record.source = client;
      entry.request_id = record.id;
      records_[record.id] = record;
      write_record(body, record);
      push_record(record, pushes);
      return ok;
    }
    case 6: {
      sq_record_t* record = known(id);
      if (!record) return not_found;
      record->accepted_at = now_ms();
      // Accepted, an open request is being worked on (3) until it closes.
      if (record->status == 0) record->status = 3;
      // Remembers who accepted, each client once; kind 7 looks here before it grants a permit.
      auto& who = accepted_[id];
      if (std::find(who.begin(), who.end(), client) == who.end()) who.push_back(client);
      write_record(body, *record);
      // Built after the updates above, since taken_notice looks the record up again. The accepting
      // client gets this notice and, if it is a member of the queue, the record notice as well.
      pushes.push_back({client, taken_notice(id)});
      push_record(*record, pushes);
      return ok;
    }
    case 7: {
      sq_record_t* record = known(id);
      r.str();
      if (!record) return not_found;
      const auto& who = accepted_[id];
      // Only a client that accepted this request before gets the interval; others are told
      // not_ready.
      if (std::find(who.begin(), who.end(), client) == who.end()) return not_ready;
      body.u32(permit_interval_);
      return ok;
    }
    case 8: {
      sq_record_t* record = known(id);
      if (!record) return not_found;
      // Connecting takes role 1 in the record's queue; another role or no membership is refused
      // before the record changes.
      if (!member(record->queue, client, 1)) return not_allowed;
      record->connected = client;
      record->connected_at = now_ms();
      write_record(body, *record);
      body.str("");
      push_record(*record, pushes);
      return ok;
    }
    case 9:
    case 18: {
      sq_record_t* record = known(id);
      const std::uint8_t side = static_cast<std::uint8_t>(r.u8());
      // Logged before the record is checked, so the side shows up for an unknown id too.
      entry.side = side;
      if (!record) return not_found;
      if (kind == 9) body.u8(side);
      return ok;
    }
    case 10:
    case 11:
    case 12: {
      sq_record_t* record = known(id);
      std::uint32_t minutes = 0;
      // The fields of each kind are read before the null check, so a short request with an unknown
      // id still ends as bad_request.
      if (kind == 10) r.str();
      if (kind == 11) {
        r.u64();
        r.str();
      }
      if (kind == 12) minutes = r.u32();
      if (!record) return not_found;
      if (kind == 10) {
        record->status = 1;
        record->closed_at = now_ms();
      } else if (kind == 11) {
        // Back to 0, not 3, so the next accept marks it as being worked on again.
        record->status = 0;
        record->closed_at = 0;
        body.u64(0);
      } else {
        // Multiplied in 64 bits: 90 minutes give 5400000 ms, while from 71583 minutes on a 32-bit
        // product would wrap.
        record->expire = now_ms() + std::uint64_t{minutes} * 60000;
        write_record(body, *record);
      }
      push_record(*record, pushes);
      return ok;
    }
    case 13:
    case 15:
    case 17: {
      sq_record_t* record = known(id);
      if (kind == 13) entry.session = r.u64();
      if (kind == 15) r.str();
      if (!record) return not_found;
      if (kind == 17) body.str(record->email);
      return ok;
    }
    case 20: {
      const std::uint32_t count = r.u32();
      const std::uint32_t offset = r.u32();
      // These values do not affect the result, but must be read in this order to reach the list of
      // queues.
      r.u8();
      r.u8();
      r.u8();
      r.u32();
      r.u64();
      r.u64();
      r.str();
      const std::uint32_t texts = r.u32();
      for (std::uint32_t i = 0; i < texts && r.ok(); ++i) r.str();
      std::vector<std::uint64_t> wanted;
      const std::uint32_t ids = r.u32();
      for (std::uint32_t i = 0; i < ids && r.ok(); ++i) wanted.push_back(r.u64());
      r.str();
      if (!r.ok()) return bad_request;
      std::vector<const sq_record_t*> found;
      for (const auto& [key, record] : records_) {
        const bool listed = std::find(wanted.begin(), wanted.end(), record.queue) != wanted.end();
        // Only records from queues where the client has role 1 count; an empty list of queues
        // means no further filter.
        if (member(record.queue, client, 1) && (wanted.empty() || listed)) found.push_back(&record);
      }
      // Cuts out the page within the matches: with 5 found, offset 2 and count 2 give records 2
      // and 3, then the total of 5. An offset past the end gives an empty page with the same
      // total.
      const std::size_t first = std::min<std::size_t>(offset, found.size());
      const std::size_t last = std::min<std::size_t>(first + count, found.size());
      body.u32(static_cast<std::uint32_t>(last - first));
      for (std::size_t i = first; i < last; ++i) write_record(body, *found[i]);
      body.u32(static_cast<std::uint32_t>(found.size()));
      return ok;
    }
    case 21: {
      sq_record_t* record = known(id);
      if (!record) return not_found;
      // Pass the local id, not record->id: remove_request still uses its reference after erasing
      // the record.
      for (sq_push_t& push : remove_request(id)) pushes.push_back(std::move(push));
      return ok;
    }
    case 14:
    case 16:
    case 19:
      // Acknowledged with an empty body; their fields are not read.
      return ok;
    default:
      return bad_request;
  }
}

// Stores the queue, replacing one with the same id, and tells each member its own role. The body
// has the form of state_notice's first two lists with one item each.
std::vector<sq_push_t> support_queue_server_t::add_queue(const sq_queue_t& queue) {
  queues_[queue.id] = queue;
  std::vector<sq_push_t> pushes;
  for (const auto& [client, role] : queue.members) {
    wire_writer_t body;
    body.u32(1).u64(queue.id).u8(role).u64(0).str("").u64(queue.id).str(queue.name);
    pushes.push_back({client, notice(2, body.bytes())});
  }
  return pushes;
}

std::vector<sq_push_t> support_queue_server_t::remove_membership(std::uint64_t queue,
                                                                 std::uint32_t client) {
  std::vector<sq_push_t> pushes;
  const auto found = queues_.find(queue);
  if (found == queues_.end() || found->second.members.count(client) == 0) return pushes;
  // Read before the erase, because the notice still names the role that was lost. Only the client
  // that leaves is told.
  const std::uint8_t role = found->second.members[client];
  found->second.members.erase(client);
  wire_writer_t body;
  body.u32(1).u64(queue).u8(role).u64(0).str("").u64(queue).str(found->second.name);
  pushes.push_back({client, notice(3, body.bytes())});
  return pushes;
}

std::vector<sq_push_t> support_queue_server_t::drop_queue(std::uint64_t queue) {
  std::vector<sq_push_t> pushes;
  const auto found = queues_.find(queue);
  if (found == queues_.end()) return pushes;
  // The notices come first, since the member list goes away with the queue. Records of the queue
  // stay; from then on state_notice shows them only to their source.
  for (const auto& [client, role] : found->second.members)
    pushes.push_back({client, notice(7, wire_writer_t().u32(1).u64(queue).take())});
  queues_.erase(found);
  return pushes;
}

std::vector<sq_push_t> support_queue_server_t::rename_queue(std::uint64_t queue,
                                                            const std::string& name) {
  std::vector<sq_push_t> pushes;
  const auto found = queues_.find(queue);
  if (found == queues_.end()) return pushes;
  found->second.name = name;
  for (const auto& [client, role] : found->second.members)
    pushes.push_back({client, notice(6, wire_writer_t().u32(1).u64(queue).str(name).take())});
  return pushes;
}

// Adds a record or replaces the one with the same id. It is stored even if its queue is unknown,
// but then nobody is notified.
std::vector<sq_push_t> support_queue_server_t::put_request(const sq_record_t& record) {
  records_[record.id] = record;
  std::vector<sq_push_t> pushes;
  push_record(record, pushes);
  return pushes;
}

std::vector<sq_push_t> support_queue_server_t::remove_request(const std::string& id) {
  std::vector<sq_push_t> pushes;
  const auto found = records_.find(id);
  if (found == records_.end()) return pushes;
  // A record whose queue is already gone is still removed, just without notices.
  const auto queue = queues_.find(found->second.queue);
  if (queue != queues_.end()) {
    for (const auto& [client, role] : queue->second.members)
      pushes.push_back({client, notice(5, wire_writer_t().u32(1).str(id).take())});
  }
  records_.erase(found);
  // Forgets the acceptances too, or a later record with the same id would start out as accepted.
  accepted_.erase(id);
  return pushes;
}

std::vector<sq_record_t> support_queue_server_t::records() const {
  std::vector<sq_record_t> out;
  for (const auto& [id, record] : records_) out.push_back(record);
  return out;
}

std::vector<sq_queue_t> support_queue_server_t::queues() const {
  std::vector<sq_queue_t> out;
  for (const auto& [id, queue] : queues_) out.push_back(queue);
  return out;
}

}  // namespace testing
