#pragma once
// The file manager of a running outgoing session, on the session's
// channel: started with the session, it takes the peer's 0x28 and 0x29
// records from the channel and hands them to the feature, which never
// goes while a record is in it.

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "filetransfer/file_manager_feature.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/transfer_packets.h"

namespace config {
class config_provider_t;
}

namespace app {

class file_manager_link_t {
 public:
  // The channel is not owned and outlives this object.
  explicit file_manager_link_t(i_packet_link_t* channel);
  ~file_manager_link_t();
  file_manager_link_t(const file_manager_link_t&) = delete;
  file_manager_link_t& operator=(const file_manager_link_t&) = delete;

  // Makes the feature and takes its records; a second start keeps the
  // first. `peer_os` is the peer's operating-system code.
  void start(config::config_provider_t* provider, std::uint16_t peer_os);
  // Gives the records back and drops the feature (its users may keep it).
  void stop();
  // The peer's session process is being replaced.
  void peer_process_replaced();
  // From the start to the stop; none otherwise.
  std::shared_ptr<file_manager_feature_t> feature();

 private:
  void on_request(const base::auto_acquire_t<file_transfer_packet_28_t>& packet);
  void on_report(const base::auto_acquire_t<file_transfer_packet_29_t>& packet);

  base::logger_t logger_;
  i_packet_link_t* channel_;
  // Held while a record is delivered.
  std::mutex lock_;
  std::shared_ptr<file_manager_feature_t> feature_;
  bool handlers_installed_ = false;
};

}  // namespace app
