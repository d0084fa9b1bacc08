#pragma once
// The controlling side's file manager in an outgoing session: the remote
// endpoint for the peer's pane, a local endpoint made when first needed, and
// the serving of the peer's pulls. The peer may only read back what this
// side offered it: a preparation of a selection sent with an upload, and
// blocks and closes of the files that preparation listed. Browsing and
// changing requests from the peer are refused, so it never reads or
// changes this machine's disk otherwise.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/logging/logger.h"
#include "filetransfer/file_request_dispatcher.h"
#include "filetransfer/file_sequence.h"
#include "filetransfer/local_file_transfer.h"
#include "filetransfer/remote_file_transfer.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/transfer_packets.h"

namespace config {
class config_provider_t;
}

namespace app {

class file_manager_feature_t final : public file_op_listener_t, private i_packet_sink_t {
 public:
  static constexpr std::uint8_t report_queue = 3;
  // Records that may wait for one that came late; beyond, the waiting are dropped.
  static constexpr std::size_t waiting_limit = 250;

  // The sink (the session's sender) outlives the feature. `peer_os` is the
  // peer's operating-system code, which tells how its names separate.
  file_manager_feature_t(i_packet_sink_t* sink, config::config_provider_t* provider,
                         std::uint16_t peer_os = 0);
  ~file_manager_feature_t() override;
  file_manager_feature_t(const file_manager_feature_t&) = delete;
  file_manager_feature_t& operator=(const file_manager_feature_t&) = delete;

  // A 0x28 or 0x29 record from the peer, in any order; they are handled in
  // the order of their sequence bytes.
  void deliver(const base::auto_acquire_t<tqnet::packet_t>& packet);

  // The peer's session process was replaced: what the old one was to
  // answer fails at once, its pulls end, and both sides number their
  // records from 0 again, as the new process does.
  void peer_process_replaced();

  remote_file_transfer_t& remote() { return remote_; }
  local_file_transfer_t& local();
  bool serving() const { return switch_on_; }

  void on_file_op_event(std::uint32_t event, const file_op_ref_t& record) override;

 private:
  void handle(const tqnet::packet_t& packet);
  void handle_request(const file_transfer_packet_28_t& packet);
  bool offered(const file_transfer_packet_28_t& packet);
  // The dispatcher's replies pass here: a preparation's file ids become readable.
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override;
  packet_statistics_t statistics() const override { return sink_->statistics(); }

  base::logger_t logger_;
  i_packet_sink_t* sink_;
  bool switch_on_;
  bool backslash_peer_;
  file_sequence_counter_t sequence_;
  remote_file_transfer_t remote_;
  std::mutex local_mutex_;
  std::unique_ptr<local_file_transfer_t> local_;
  std::unique_ptr<file_request_dispatcher_t> dispatcher_;

  std::mutex offers_mutex_;
  std::vector<std::vector<std::string>> offers_;
  std::set<std::uint32_t> prepare_ids_;
  std::set<std::uint32_t> readable_files_;

  std::mutex order_mutex_;
  std::uint8_t expected_ = 0;
  std::vector<base::auto_acquire_t<tqnet::packet_t>> waiting_;
};

}  // namespace app
