/*
 * Sends file operations to the peer as numbered records and routes the answers back to whoever
 * waits. A request is filed in `pending_` with a deadline before it is sent, and leaves it through
 * an answer, a cancel, a stop, an expiry or the failure of all. Commands also carry a request id
 * but are not filed; the peer's operation reports feed a separate list. `request_lock_` guards the
 * pending requests, `operations_lock_` the known jobs and the change listener. A background thread
 * fails the requests that run out of time.
 */
#include "filetransfer/remote_file_transfer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/error/io_result.h"
#include "base/threading/thread_id.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_manager_reports.h"
#include "filetransfer/file_request_dispatcher.h"
#include "filetransfer/record_lists.h"

namespace app {
namespace {

using hold_t = std::lock_guard<base::mutex_t>;
using kind = file_request_dispatcher_t;

// Holds only for the answer kinds that handle_answer lets through: prepare and block answers go to
// a client, the rest to a listener.
bool wants_listener(std::uint8_t answer_kind) {
  return answer_kind != kind::kind_prepare_reply && answer_kind != kind::kind_block_reply;
}

}  // namespace

remote_file_transfer_t::remote_file_transfer_t(i_packet_sink_t* sink,
                                               file_sequence_source_t* sequence,
                                               std::chrono::milliseconds timeout)
    : logger_("remote_file_transfer"), sink_(sink), sequence_(sequence), timeout_(timeout) {
  // Started in the body, once every member is built, because the loop uses the mutexes, `ending_`
  // and `pending_` from its own thread.
  expire_thread_ = std::thread([this] { expire_loop(); });
}

remote_file_transfer_t::~remote_file_transfer_t() {
  {
    // The flag is set under the mutex the loop tests it with, so the wake-up cannot slip in
    // between that test and the wait. The join must finish before the members are destroyed, since
    // a pass may still be using them.
    std::lock_guard<std::mutex> hold(expire_mutex_);
    ending_ = true;
  }
  expire_wake_.notify_all();
  expire_thread_.join();
}

std::size_t remote_file_transfer_t::pending_count() const {
  hold_t hold(request_lock_);
  return pending_.size();
}

void remote_file_transfer_t::fail_pending() {
  hold_t hold(request_lock_);
  std::vector<pending_t> failed;
  // Swapped out first, so the loop below walks a list that no callback can change. The lock stays
  // held through the callbacks: cancel_requests on another thread returns only after they are
  // done.
  failed.swap(pending_);
  if (!failed.empty())
    logger_.info("%zu requests failed: the peer's process is gone", failed.size());
  for (const pending_t& entry : failed) fail(entry);
}

void remote_file_transfer_t::send(const tqnet::packet_t& packet) {
  sink_->send(packet, send_queue, default_channel);
}

// Draws a sequence number and a request id for each record. Ids count up from 1000, and the atomic
// gives callers on different threads different ones.
file_transfer_packet_28_t remote_file_transfer_t::record(std::uint8_t record_kind) {
  return file_transfer_packet_28_t(sequence_->next_sequence(), record_kind,
                                   next_request_id_.fetch_add(1));
}

// Callers in this class pass either a listener or a client and null for the other. handle_answer
// uses that to tell the two sorts of request apart.
void remote_file_transfer_t::request(file_transfer_packet_28_t& packet,
                                     file_list_listener_t* listener, file_transfer_client_t* client,
                                     std::uint32_t file_id, std::uint32_t flags) {
  {
    // Filed before sending, because the answer may arrive on another thread before `send` returns
    // and would then be dropped as not pending. The lock covers the filing alone.
    hold_t hold(request_lock_);
    pending_.push_back({listener, client, packet.request_id, packet.record_type, file_id, flags,
                        clock_t::now() + timeout_});
  }
  send(packet);
}

void remote_file_transfer_t::report_current_dir(file_list_listener_t* listener) {
  file_transfer_packet_28_t packet = record(kind::kind_current_dir);
  request(packet, listener, nullptr);
}

void remote_file_transfer_t::change_dir(file_list_listener_t* listener,
                                        const base::string_t& path) {
  file_transfer_packet_28_t packet = record(kind::kind_change_dir);
  packet.path = path;
  request(packet, listener, nullptr);
}

void remote_file_transfer_t::go_to(file_list_listener_t* listener, std::uint32_t place) {
  file_transfer_packet_28_t packet = record(kind::kind_go_to);
  packet.value5 = place;
  request(packet, listener, nullptr);
}

// The record carries no filter, so the listener gets the entries just as the peer answers them.
void remote_file_transfer_t::list(file_list_listener_t* listener, const base::string_t&) {
  file_transfer_packet_28_t packet = record(kind::kind_list);
  request(packet, listener, nullptr);
}

void remote_file_transfer_t::create_dir(file_list_listener_t* listener,
                                        const base::string_t& name) {
  file_transfer_packet_28_t packet = record(kind::kind_create_dir);
  packet.path = name;
  request(packet, listener, nullptr);
}

void remote_file_transfer_t::rename(file_list_listener_t* listener, const base::string_t& old_name,
                                    const base::string_t& new_name) {
  file_transfer_packet_28_t packet = record(kind::kind_rename);
  packet.path = old_name;
  packet.second_path = new_name;
  request(packet, listener, nullptr);
}

void remote_file_transfer_t::prepare(file_transfer_client_t* client, const name_list_t& selection) {
  file_transfer_packet_28_t packet = record(kind::kind_prepare);
  // An absent selection goes out as an empty list of paths, and the request is filed and sent all
  // the same.
  if (selection) {
    for (const base::string_t& name : *selection) packet.paths.append(name);
  }
  request(packet, nullptr, client);
}

void remote_file_transfer_t::read_block(std::uint32_t file_id, std::uint32_t length,
                                        std::uint32_t flags, file_transfer_client_t* client) {
  file_transfer_packet_28_t packet = record(kind::kind_read_block);
  packet.value3 = file_id;
  packet.value4 = length;
  // Only the low eight bits go to the peer: flags of 0x101 are sent as 0x01. The full value is
  // filed with the request, together with the file id, for `fail` to repeat to the client.
  packet.flag = static_cast<std::uint8_t>(flags);
  request(packet, nullptr, client, file_id, flags);
}

// Sends without filing anything in `pending_`, so no callback follows and nothing expires. The
// caller gets the request id of the record as its only handle.
std::uint32_t remote_file_transfer_t::command(std::uint8_t command_kind,
                                              const base::string_t& directory,
                                              const name_list_t& selection) {
  // An absent selection becomes an empty list here, so the listener need not test for null.
  if (command_kind == kind::kind_receive && offer_listener_)
    offer_listener_(selection ? selection : make_name_list());
  file_transfer_packet_28_t packet = record(command_kind);
  packet.path = directory;
  if (selection) {
    for (const base::string_t& name : *selection) packet.paths.append(name);
  }
  send(packet);
  return packet.request_id;
}

void remote_file_transfer_t::receive(file_transfer_t*, const name_list_t& selection) {
  // Nothing to offer sends nothing, whereas receive_into sends its record even for an empty
  // selection and returns the id.
  if (!selection || selection->empty()) return;
  command(kind::kind_receive, base::string_t(), selection);
}

std::uint32_t remote_file_transfer_t::receive_into(file_transfer_t*, const name_list_t& selection,
                                                   const base::string_t& directory) {
  return command(kind::kind_receive, directory, selection);
}

void remote_file_transfer_t::delete_files(const name_list_t& selection) {
  command(kind::kind_delete, base::string_t(), selection);
}

void remote_file_transfer_t::close_file(std::uint32_t file_id) {
  // A request id is used up here too, though no answer is awaited.
  file_transfer_packet_28_t packet = record(kind::kind_close_file);
  packet.value3 = file_id;
  send(packet);
}

std::int32_t remote_file_transfer_t::delete_file(std::uint32_t, file_transfer_client_t*) {
  return base::io_async_operation;
}

void remote_file_transfer_t::report_files(std::uint32_t event, const file_progress_list_t& items) {
  send(file_report_record(sequence_->next_sequence(), event, items));
}

void remote_file_transfer_t::watch(dir_content_listener_t* listener) {
  {
    // Set before the command goes, so the first change report already finds its listener.
    hold_t hold(operations_lock_);
    change_listener_ = listener;
  }
  send(file_transfer_packet_29_t(sequence_->next_sequence(), command_watch));
}

void remote_file_transfer_t::unwatch() {
  // The reverse order of `watch`. handle_report calls the listener under `operations_lock_`, so
  // once this has taken the lock and returned, no report from another thread is still inside the
  // listener, and later ones find null.
  send(file_transfer_packet_29_t(sequence_->next_sequence(), command_unwatch));
  hold_t hold(operations_lock_);
  change_listener_ = nullptr;
}

// Drops the requests without calling their owners or telling the peer. Answers that still come are
// logged and ignored, and the expiry thread keeps running until destruction.
void remote_file_transfer_t::stop() {
  hold_t hold(request_lock_);
  pending_.clear();
}

void remote_file_transfer_t::cancel_requests(file_list_listener_t* listener) {
  hold_t hold(request_lock_);
  std::size_t cancelled = 0;
  std::erase_if(pending_, [&](const pending_t& entry) {
    // The listener must not be null: requests made for a client are filed with a null listener and
    // would match.
    if (entry.listener != listener) return false;
    // Built by hand and not through `record`, because it must carry the id of the request it ends
    // instead of a new one.
    send(
        file_transfer_packet_28_t(sequence_->next_sequence(), kind::kind_cancel, entry.request_id));
    ++cancelled;
    return true;
  });
  if (cancelled != 0) logger_.debug("%zu requests cancelled", cancelled);
}

// Unlike cancel_requests this sends the peer nothing; a late answer simply finds no entry. The
// client must not be null, since listener requests are filed with a null client.
void remote_file_transfer_t::cancel_client_requests(file_transfer_client_t* client) {
  hold_t hold(request_lock_);
  const std::size_t dropped =
      std::erase_if(pending_, [&](const pending_t& entry) { return entry.client == client; });
  if (dropped != 0) logger_.debug("%zu requests of a client dropped", dropped);
}

bool remote_file_transfer_t::handle_answer(const file_transfer_packet_28_t& packet) {
  switch (packet.record_type) {
    case kind::kind_list_reply:
    case kind::kind_dir_reply:
    case kind::kind_current_dir_reply:
    case kind::kind_prepare_reply:
    case kind::kind_block_reply:
    case kind::kind_create_dir_reply:
    case kind::kind_rename_reply:
      break;
    default:
      // Not an answer, so the caller still has the record to deal with.
      return false;
  }
  hold_t hold(request_lock_);
  const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const pending_t& entry) {
    return entry.request_id == packet.request_id;
  });
  if (found == pending_.end()) {
    logger_.warning("answer %u to request %u that is not pending", packet.record_type,
                    packet.request_id);
    // Still true, as the record was an answer; it may come after its request was cancelled or ran
    // out of time.
    return true;
  }
  // Copied out because erasing invalidates `found`. With the entry gone before the callback, a
  // second answer under the same id is not delivered.
  const pending_t entry = *found;
  pending_.erase(found);
  // `answer` picks its callback by the record's kind, which the peer chooses. A block reply
  // carrying the id of a list request would otherwise call through a null client.
  const bool fits =
      wants_listener(packet.record_type) ? entry.listener != nullptr : entry.client != nullptr;
  if (!fits) {
    logger_.warning("answer %u to request %u of the other kind dropped", packet.record_type,
                    packet.request_id);
    return true;
  }
  answer(entry, packet);
  return true;
}

// Runs with `request_lock_` held by handle_answer, so a cancel from another thread waits until the
// callback has returned. The current-folder callback takes no result, only the path.
void remote_file_transfer_t::answer(const pending_t& entry,
                                    const file_transfer_packet_28_t& packet) {
  const auto result = static_cast<std::int32_t>(packet.value2);
  switch (packet.record_type) {
    case kind::kind_list_reply:
      entry.listener->on_list(result, entry_list_of(packet.entries));
      break;
    case kind::kind_dir_reply:
      entry.listener->on_dir_changed(result, packet.path);
      break;
    case kind::kind_current_dir_reply:
      entry.listener->on_current_dir(packet.path);
      break;
    case kind::kind_create_dir_reply:
      entry.listener->on_dir_created(result);
      break;
    case kind::kind_rename_reply:
      entry.listener->on_renamed(result);
      break;
    case kind::kind_prepare_reply:
      entry.client->on_prepared(result, entry_list_of(packet.entries));
      break;
    case kind::kind_block_reply: {
      // An empty field skips `peek` and gives the client an empty blob; the size the record states
      // is passed on separately.
      const base::auto_blob_t data =
          packet.data.empty()
              ? base::auto_blob_t()
              : base::auto_blob_t(packet.data.peek(packet.data.size()), packet.data.size());
      entry.client->on_block(result, packet.value3, packet.size, packet.flag, data);
      break;
    }
    default:
      break;
  }
}

// Goes by the kind of the request, since there is no answer record. Owners hear through the same
// callback as for an answer, with an empty list, path or blob. on_current_dir has no result
// argument, so an empty path is all it can show of a failure.
void remote_file_transfer_t::fail(const pending_t& entry) {
  const std::int32_t result = base::io_internal_error;
  switch (entry.kind) {
    case kind::kind_list:
      entry.listener->on_list(result, make_entry_list());
      break;
    case kind::kind_change_dir:
    case kind::kind_go_to:
      entry.listener->on_dir_changed(result, base::string_t());
      break;
    case kind::kind_current_dir:
      entry.listener->on_current_dir(base::string_t());
      break;
    case kind::kind_create_dir:
      entry.listener->on_dir_created(result);
      break;
    case kind::kind_rename:
      entry.listener->on_renamed(result);
      break;
    case kind::kind_prepare:
      entry.client->on_prepared(result, make_entry_list());
      break;
    case kind::kind_read_block:
      entry.client->on_block(result, entry.file_id, 0, entry.flags, base::auto_blob_t());
      break;
    default:
      break;
  }
}

void remote_file_transfer_t::expire_loop() {
  base::set_thread_name("fm-expire");
  // A quarter of the timeout, held between 5 and 1000 ms: the default 60000 gives 15000 and is cut
  // to 1000, while 100 gives 25. A request therefore fails roughly within one step after its
  // deadline, not exactly on it.
  const auto step = std::clamp<std::chrono::milliseconds>(
      timeout_ / 4, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
  std::unique_lock<std::mutex> wait(expire_mutex_);
  while (!ending_) {
    expire_wake_.wait_for(wait, step, [this] { return ending_; });
    if (ending_) break;
    // Released for the pass, so the destructor can set `ending_` without waiting for callbacks,
    // and the two mutexes are never held together here.
    wait.unlock();
    {
      hold_t hold(request_lock_);
      const auto now = clock_t::now();
      std::vector<pending_t> overdue;
      std::erase_if(pending_, [&](const pending_t& entry) {
        // A deadline equal to `now` already counts as overdue.
        if (entry.deadline > now) return false;
        overdue.push_back(entry);
        return true;
      });
      // Handled after erase_if is done, so the callbacks run when `pending_` is whole again and no
      // longer holds these entries.
      for (const pending_t& entry : overdue) {
        logger_.warning("request %u of kind %u unanswered, failed", entry.request_id, entry.kind);
        // Tells the peer to drop the request; an answer already on its way is then ignored as not
        // pending.
        send(file_transfer_packet_28_t(sequence_->next_sequence(), kind::kind_cancel,
                                       entry.request_id));
        fail(entry);
      }
    }
    wait.lock();
  }
}

void remote_file_transfer_t::handle_report(const file_transfer_packet_29_t& packet) {
  if (packet.record_type == command_dir_changes) {
    hold_t hold(operations_lock_);
    // With nobody watching, the change is dropped before its lists are converted.
    if (change_listener_ == nullptr) return;
    change_listener_->on_dir_content_changed(entry_list_of(packet.lists[0]),
                                             entry_list_of(packet.lists[1]),
                                             entry_list_of(packet.lists[2]));
    return;
  }
  if (packet.record_type != command_op_report) return;
  file_op_ref_t record = read_op_report(packet);
  if (!record) {
    logger_.warning("an operation report that does not read was dropped");
    return;
  }
  // A peer's job numbers count up from 0; one past the offset's room would
  // overflow the shown id.
  if (record->id() < 0 || record->id() > INT32_MAX - file_op_t::peer_id_offset) {
    logger_.warning("an operation report for job %d was dropped", record->id());
    return;
  }
  // The range test above is on the peer's own number. From here on the record has the shown id,
  // and `known_` stores that one, which is what is_known compares.
  record->offset_id();
  {
    hold_t hold(operations_lock_);
    const auto found = std::find_if(known_.begin(), known_.end(),
                                    [&](const known_op_t& op) { return op.id == record->id(); });
    // A repeated report only renews the last event, so each job has one entry.
    if (found != known_.end()) {
      found->last_event = packet.value;
    } else {
      known_.push_back({record->id(), packet.value});
    }
  }
  // The list gets the record before the listeners are told. `operations_lock_` is released by now,
  // so a listener may call cancel_job or decide_receive, which take it themselves.
  operations_.update(record);
  operations_.notify(packet.value, record);
}

// Takes the shown id, offset included. A job counts as known from its first accepted report, so
// one the peer has not yet reported cannot be decided or cancelled by way of this test.
bool remote_file_transfer_t::is_known(std::uint32_t job_id) {
  hold_t hold(operations_lock_);
  const bool known = std::any_of(known_.begin(), known_.end(), [&](const known_op_t& op) {
    return op.id == static_cast<std::int32_t>(job_id);
  });
  if (!known) logger_.warning("no operation %u of the peer", job_id);
  return known;
}

// The callers put the peer's job number in `a`, the file id in `b` and the decision in `c`, with 0
// where the command has none.
void remote_file_transfer_t::send_command(std::uint8_t command_kind, std::uint32_t a,
                                          std::uint32_t b, std::uint32_t c, bool flag) {
  file_transfer_packet_29_t packet(sequence_->next_sequence(), command_kind);
  packet.value_a = a;
  packet.value_b = b;
  packet.value_c = c;
  packet.flag = flag;
  send(packet);
}

bool remote_file_transfer_t::decide_receive(std::uint32_t job_id, std::uint32_t file_id,
                                            std::uint32_t decision, bool for_all) {
  if (!is_known(job_id)) return false;
  // The peer knows the job by its own number, so the offset comes off again: offset + 3 goes out
  // as 3. Known ids are never below the offset, so the subtraction cannot wrap.
  send_command(command_decide_receive, job_id - file_op_t::peer_id_offset, file_id, decision,
               for_all);
  return true;
}

bool remote_file_transfer_t::decide_delete(std::uint32_t job_id, std::uint32_t decision,
                                           bool for_all) {
  send_command(command_decide_delete, job_id - file_op_t::peer_id_offset, 0, decision, for_all);
  return false;
}

bool remote_file_transfer_t::cancel_job(std::uint32_t job_id) {
  // An unknown id sends nothing. True means only that the command was passed on, not that the job
  // has ended.
  if (!is_known(job_id)) return false;
  send_command(command_cancel_job, job_id - file_op_t::peer_id_offset, 0, 0, false);
  return true;
}

void remote_file_transfer_t::add_listener(file_op_listener_t* listener) {
  operations_.add_listener(listener);
}

void remote_file_transfer_t::remove_listener(file_op_listener_t* listener) {
  operations_.remove_listener(listener);
}

std::vector<file_op_ref_t> remote_file_transfer_t::snapshot() { return operations_.snapshot(); }

}  // namespace app
