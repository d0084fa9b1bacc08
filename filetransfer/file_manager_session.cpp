#include "filetransfer/file_manager_session.h"

#include <utility>

#include "filetransfer/file_manager_reports.h"
#include "filetransfer/record_lists.h"

namespace app {
namespace {

using kind = file_request_dispatcher_t;

}  // namespace

file_manager_session_t::file_manager_session_t(std::int32_t session_id, i_packet_link_t* link,
                                               std::function<bool()> served)
    : logger_("file_manager_session"),
      session_id_(session_id),
      served_(std::move(served)),
      channel_(link, static_cast<std::uint32_t>(session_id), true) {}

file_manager_session_t::~file_manager_session_t() { stop(); }

void file_manager_session_t::stop() {
  if (listening_) {
    local_.remove_listener(this);
    listening_ = false;
  }
  local_.unwatch();
  local_.stop();
}

remote_file_transfer_t& file_manager_session_t::remote() {
  if (!remote_) {
    remote_ = std::make_unique<remote_file_transfer_t>(&channel_, this);
    local_.add_listener(this);
    listening_ = true;
  }
  return *remote_;
}

void file_manager_session_t::handle_request(const file_transfer_packet_28_t& packet) {
  // The blocks an upload to this machine pulls back from the peer.
  if (remote_ && remote_->handle_answer(packet)) return;
  if (file_transfer_packet_28_t::is_request_type(packet.record_type) && !served_()) return;
  if (dispatcher_.dispatch(packet)) return;
  switch (packet.record_type) {
    case kind::kind_receive:
      logger_.debug("request %u: receive %u names", packet.request_id, packet.paths.size());
      // The receive goes to the current folder; the packet's folder is not used.
      local_.receive(&remote(), name_list_of(packet.paths));
      return;
    case kind::kind_delete:
      logger_.debug("request %u: delete %u names", packet.request_id, packet.paths.size());
      remote();
      local_.delete_files(name_list_of(packet.paths));
      return;
    default:
      logger_.warning("session %d: record of kind %u dropped", session_id_, packet.record_type);
  }
}

void file_manager_session_t::handle_command(const file_transfer_packet_29_t& packet) {
  if (packet.record_type != command_file_report && !served_()) return;
  switch (packet.record_type) {
    case command_decide_receive:
      if (!local_.decide_receive(packet.value_a, packet.value_b, packet.value_c, packet.flag))
        logger_.warning("no decision for job %u", packet.value_a);
      return;
    case command_watch:
      watching_ = true;
      local_.watch(this);
      return;
    case command_unwatch:
      local_.unwatch();
      watching_ = false;
      return;
    case command_cancel_job:
      local_.cancel_job(packet.value_a);
      return;
    case command_decide_delete:
      if (!local_.decide_delete(packet.value_a, packet.value_c, packet.flag))
        logger_.warning("no delete decision for job %u", packet.value_a);
      return;
    case command_file_report:
      return;
    case command_op_report:
      log_peer_operation(packet);
      return;
    default:
      logger_.warning("session %d: command of kind %u dropped", session_id_, packet.record_type);
  }
}

void file_manager_session_t::log_peer_operation(const file_transfer_packet_29_t& packet) {
  // The peer's own jobs (its downloads from here): this side's record of
  // their progress. Progress events come many a second, so only at debug.
  const file_op_ref_t record = read_op_report(packet);
  if (!record) {
    logger_.warning("session %d: an operation report that does not read", session_id_);
    return;
  }
  const bool progress = packet.value == local_file_transfer_t::event_receive_progress ||
                        packet.value == local_file_transfer_t::event_delete_progress;
  const auto done = static_cast<unsigned long long>(record->done_bytes);
  const auto total = static_cast<unsigned long long>(record->total_bytes);
  if (progress) {
    logger_.debug("session %d: the peer's operation %d (kind %u): event %u, %llu of %llu bytes",
                  session_id_, record->id(), record->kind(), unsigned{packet.value}, done, total);
    return;
  }
  logger_.info(
      "session %d: the peer's operation %d (kind %u): event %u, state %u, %llu of %llu bytes",
      session_id_, record->id(), record->kind(), unsigned{packet.value}, unsigned{record->state()},
      done, total);
}

void file_manager_session_t::set_reads_paused(bool paused, std::uint32_t stamp) {
  if (stamp <= last_stamp_ && static_cast<std::int32_t>(last_stamp_ - stamp) >= 0) return;
  last_stamp_ = stamp;
  dispatcher_.set_hold(paused);
}

void file_manager_session_t::on_file_op_event(std::uint32_t event, const file_op_ref_t& record) {
  channel_.send(op_report_record(next_sequence(), event, *record), report_queue, default_channel);
}

void file_manager_session_t::on_dir_content_changed(const entry_list_t& added,
                                                    const entry_list_t& removed,
                                                    const entry_list_t& modified) {
  if (!watching_) return;
  file_transfer_packet_29_t packet(next_sequence(), command_dir_changes);
  append_entries(added, packet.lists[0]);
  append_entries(removed, packet.lists[1]);
  append_entries(modified, packet.lists[2]);
  channel_.send(packet, report_queue, default_channel);
}

}  // namespace app
