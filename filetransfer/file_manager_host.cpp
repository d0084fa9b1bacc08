/*
 * Unwraps file-manager records from their envelopes and hands them to one server per session, in
 * the order of each session's sequence bytes. The first record of a session creates its entry,
 * with the server, the access check and the peer's way of separating names. A record that comes
 * early waits in the entry; too many waiting end the session. Nothing here takes a lock, so the
 * caller must keep its calls from overlapping.
 */
#include "filetransfer/file_manager_host.h"

#include <algorithm>
#include <utility>

#include "base/wire/data_reader.h"
#include "filetransfer/file_manager_switch.h"
#include "filetransfer/peer_names.h"

namespace app {

file_manager_host_t::file_manager_host_t(i_packet_link_t* link, config::config_provider_t* provider,
                                         permitted_t permitted, peer_os_t peer_os)
    : logger_("file_manager_host"),
      link_(link),
      provider_(provider),
      permitted_(std::move(permitted)),
      peer_os_(std::move(peer_os)) {
  // read_packet() needs a factory for each type that handle_ipc_packet() lets through.
  registry_.add_factory(0x28, base::prot::make_packet_factory<file_transfer_packet_28_t>());
  registry_.add_factory(0x29, base::prot::make_packet_factory<file_transfer_packet_29_t>());
  logger_.info("file manager host up");
}

file_manager_host_t::~file_manager_host_t() {
  remove_all_sessions();
  logger_.info("file manager host down");
}

// The pointer is good until the session is removed; growth of the list moves the entries but not
// the servers they own.
file_manager_session_t* file_manager_host_t::find(std::int32_t session_id) {
  for (entry_t& entry : sessions_) {
    if (entry.session_id == session_id) return entry.server.get();
  }
  return nullptr;
}

// Creates the entry when the session is new. The reference points into the vector, so adding or
// removing a session makes it stale.
file_manager_host_t::entry_t& file_manager_host_t::entry_of(std::int32_t session_id) {
  for (entry_t& entry : sessions_) {
    if (entry.session_id == session_id) return entry;
  }
  // Read once per session and captured by value: a running session keeps the switch it started
  // with, while the permission is asked for again each time the check runs.
  const bool switch_on = file_manager_switch_on(provider_, true);
  if (!switch_on) logger_.info("session %d: the file manager is switched off", session_id);
  permitted_t permitted = permitted_;
  auto server = std::make_unique<file_manager_session_t>(
      session_id, link_, [switch_on, permitted, session_id] {
        // An empty permission function counts as not permitted.
        return switch_on && permitted && permitted(session_id);
      });
  const bool backslash_peer = peer_os_ && separates_with_backslash(peer_os_(session_id));
  sessions_.push_back({session_id, std::move(server), 0, {}, backslash_peer});
  return sessions_.back();
}

void file_manager_host_t::deliver(file_manager_session_t& server, const tqnet::packet_t* packet) {
  // The record did not read. The caller still advances its count, so the records behind it are not
  // held up.
  if (packet == nullptr) return;
  if (packet->id() == 0x28) {
    server.handle_request(static_cast<const file_transfer_packet_28_t&>(*packet));
  } else {
    server.handle_command(static_cast<const file_transfer_packet_29_t&>(*packet));
  }
}

std::int32_t file_manager_host_t::handle_ipc_packet(const channel_envelope_packet_t& envelope) {
  const std::uint8_t* bytes = envelope.payload.peek(envelope.payload.size());
  const std::int32_t type =
      bytes == nullptr ? -1
                       : base::prot::packet_registry_t::peek_id(bytes, envelope.payload.size());
  // Left before entry_of(), so a foreign or empty payload never creates a session.
  if (type != 0x28 && type != 0x29) return type;
  const auto session_id = static_cast<std::int32_t>(envelope.channel_id);
  if (envelope.payload.size() < 2) {
    logger_.warning("session %d: a record without its number dropped", session_id);
    return type;
  }
  // Taken from the raw bytes, so the turn is known even when the rest of the record fails to read.
  const std::uint8_t sequence = bytes[1];
  base::prot::data_reader_be_t reader(envelope.payload);
  base::auto_acquire_t<tqnet::packet_t> packet = registry_.read_packet(reader);
  if (!packet)
    logger_.warning("session %d: record %u of type 0x%x does not read, dropped", session_id,
                    sequence, type);
  entry_t& entry = entry_of(session_id);
  // Converted before any wait, so a record taken from the list later needs no second pass.
  if (packet && entry.backslash_peer) read_backslash_names(*packet);
  if (sequence != entry.expected) {
    // 250 early records may wait; the next early one ends the session.
    if (entry.waiting.size() >= waiting_limit) {
      logger_.error("session %d: %zu records wait for number %u, its file manager ends", session_id,
                    entry.waiting.size(), entry.expected);
      // This destroys the entry that the reference points to, so the log line comes before it and
      // nothing but the return may follow.
      remove_session(session_id);
      return type;
    }
    entry.waiting.push_back({sequence, packet});
    return type;
  }
  file_manager_session_t& server = *entry.server;
  deliver(server, packet.get());
  // A byte, so 255 is followed by 0.
  ++entry.expected;
  for (;;) {
    const auto next =
        std::find_if(entry.waiting.begin(), entry.waiting.end(),
                     [&](const waiting_t& w) { return w.sequence == entry.expected; });
    if (next == entry.waiting.end()) break;
    // Copied out first, since the erase destroys the list's own reference; it may be null.
    const base::auto_acquire_t<tqnet::packet_t> taken = next->packet;
    entry.waiting.erase(next);
    deliver(server, taken.get());
    ++entry.expected;
  }
  return type;
}

void file_manager_host_t::remove_session(std::int32_t session_id) {
  const auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const entry_t& entry) {
    return entry.session_id == session_id;
  });
  if (found == sessions_.end()) {
    logger_.error("no file manager of session %d to remove", session_id);
    return;
  }
  // Taken out of the list before stop(), so find() no longer returns a server that is ending.
  std::unique_ptr<file_manager_session_t> server = std::move(found->server);
  sessions_.erase(found);
  logger_.debug("file manager of session %d removed", session_id);
  server->stop();
}

void file_manager_host_t::remove_all_sessions() {
  if (!sessions_.empty()) logger_.info("%zu file manager sessions end", sessions_.size());
  std::vector<entry_t> sessions;
  // The swap empties the list first, so while the servers stop the host already counts no
  // sessions. They are destroyed on return.
  sessions.swap(sessions_);
  for (entry_t& entry : sessions) entry.server->stop();
}

void file_manager_host_t::set_reads_paused(bool paused, std::int32_t session_id,
                                           std::uint32_t stamp) {
  file_manager_session_t* server = find(session_id);
  // A session without a server is passed over silently.
  if (server != nullptr) server->set_reads_paused(paused, stamp);
}

}  // namespace app
