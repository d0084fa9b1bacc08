#pragma once
// The controlled side's server for one session's file manager: it answers
// the peer's requests from a local endpoint, runs the peer's transfer and
// delete commands, relays folder changes while watched and reports its
// operations. Everything it sends goes out in envelopes of the session id.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/logging/logger.h"
#include "filetransfer/file_request_dispatcher.h"
#include "filetransfer/file_sequence.h"
#include "filetransfer/local_file_transfer.h"
#include "filetransfer/remote_file_transfer.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/transfer_packets.h"

namespace app {

class file_manager_session_t final : public file_op_listener_t,
                                     public dir_content_listener_t,
                                     public file_sequence_source_t {
 public:
  // Reports and folder changes travel on this queue.
  static constexpr std::uint8_t report_queue = 3;

  // `served` is asked for every request: the session's permission and the
  // switch. The link outlives the server.
  file_manager_session_t(std::int32_t session_id, i_packet_link_t* link,
                         std::function<bool()> served);
  ~file_manager_session_t() override;
  file_manager_session_t(const file_manager_session_t&) = delete;
  file_manager_session_t& operator=(const file_manager_session_t&) = delete;

  void handle_request(const file_transfer_packet_28_t& packet);
  void handle_command(const file_transfer_packet_29_t& packet);
  // Applied only when the stamp is newer than the last one applied.
  void set_reads_paused(bool paused, std::uint32_t stamp);
  void stop();

  std::int32_t session_id() const { return session_id_; }
  local_file_transfer_t& local() { return local_; }

  std::uint8_t next_sequence() override { return sequence_.fetch_add(1); }
  void on_file_op_event(std::uint32_t event, const file_op_ref_t& record) override;
  void on_dir_content_changed(const entry_list_t& added, const entry_list_t& removed,
                              const entry_list_t& modified) override;

 private:
  remote_file_transfer_t& remote();
  void log_peer_operation(const file_transfer_packet_29_t& packet);

  base::logger_t logger_;
  std::int32_t session_id_;
  std::function<bool()> served_;
  packet_channel_t channel_;
  std::atomic<std::uint8_t> sequence_{0};
  local_file_transfer_t local_;
  file_request_dispatcher_t dispatcher_{&local_, &channel_, this};
  std::unique_ptr<remote_file_transfer_t> remote_;
  std::atomic<bool> watching_{false};
  std::uint32_t last_stamp_ = 0;
  bool listening_ = false;
};

}  // namespace app
