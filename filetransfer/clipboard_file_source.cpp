/*
 * Serves one set of copied paths to the peer. The first list request has lister_ build the list,
 * which is kept; file requests are then looked up in it by index and passed to sender_, whose
 * blocks leave through the callback given at construction. list_ and building_ are shared with the
 * thread that builds the list, so lock_ guards them.
 */
#include "filetransfer/clipboard_file_source.h"

namespace app {

clipboard_file_source_t::clipboard_file_source_t(i_packet_sink_t& out, std::uint64_t transfer_id,
                                                 std::vector<std::string> paths)
    : out_(out),
      transfer_id_(transfer_id),
      sender_(
          [this](const clipboard_file_data_packet_t& packet, int priority) {
            out_.send(packet, static_cast<std::uint8_t>(priority), default_channel);
          },
          transfer_id),
      lister_(std::move(paths)) {}

clipboard_file_source_t::~clipboard_file_source_t() = default;

void clipboard_file_source_t::list_requested() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (building_) return;  // it goes out once built
    if (list_) {
      // The kept list holds full local paths; only its relative form is sent.
      out_.send(session_packet_17_b_t(session_packet_17_b_t::kind_list, transfer_id_,
                                      clipboard_file_list_t::relative(list_)),
                list_priority, default_channel);
      return;
    }
    building_ = true;
  }
  log_.info("The peer asks for the list of offer %016llx",
            static_cast<unsigned long long>(transfer_id_));
  // Called without the lock: a list that needs no walk is delivered on this thread before start()
  // returns, and on_list_built() takes the same mutex.
  lister_.start(
      [this](const base::auto_acquire_t<clip_file_list_t>& list) { on_list_built(list); });
}

// Stores the list and clears building_ under one lock, so a request coming in meanwhile finds
// either a build under way or the finished list. Requests made during the build share this one
// answer.
void clipboard_file_source_t::on_list_built(const base::auto_acquire_t<clip_file_list_t>& list) {
  std::lock_guard<std::mutex> guard(lock_);
  list_ = list;
  building_ = false;
  out_.send(session_packet_17_b_t(session_packet_17_b_t::kind_list, transfer_id_,
                                  clipboard_file_list_t::relative(list_)),
            list_priority, default_channel);
}

// A request that cannot be served is logged and dropped; the peer gets no answer.
void clipboard_file_source_t::request(std::uint32_t file_index, std::uint32_t sink, std::int32_t) {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!list_) {
      log_.error("File %u of offer %016llx asked for before its list", file_index,
                 static_cast<unsigned long long>(transfer_id_));
      return;
    }
    if (file_index >= list_->value().size()) {
      log_.error("File %u of offer %016llx is not in its list of %u", file_index,
                 static_cast<unsigned long long>(transfer_id_), list_->value().size());
      return;
    }
    const clip_file_entry_t& entry = list_->value()[file_index];
    if ((entry.flags & clip_file_entry_t::flag_directory) != 0) {
      log_.error("Entry %u of offer %016llx is a folder", file_index,
                 static_cast<unsigned long long>(transfer_id_));
      return;
    }
    // Copied out, so the sender is called without the lock.
    path = entry.path.c_str();
  }
  sender_.request(path, sink);
}

void clipboard_file_source_t::ack(std::uint32_t sink, std::uint32_t block) {
  sender_.ack(sink, block);
}

void clipboard_file_source_t::cancel_request(std::uint32_t sink) { sender_.cancel(sink); }

}  // namespace app
