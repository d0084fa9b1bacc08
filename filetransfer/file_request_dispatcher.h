#pragma once
// Serves the peer's file-manager requests (0x28) from a local endpoint: each
// request gets a context the endpoint answers through, and the answer goes
// back as one reply record. Block reads can be held back while the peer's
// link is paused and are served in arrival order once released.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/logging/logger.h"
#include "base/sync/mutex.h"
#include "filetransfer/file_request_context.h"
#include "filetransfer/file_sequence.h"
#include "filetransfer/file_transfer.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/transfer_packets.h"

namespace app {

class file_request_dispatcher_t {
 public:
  enum kind_t : std::uint8_t {
    kind_list = 2,
    kind_list_reply = 3,
    kind_change_dir = 4,
    kind_dir_reply = 5,
    kind_current_dir = 6,
    kind_current_dir_reply = 7,
    kind_prepare = 8,
    kind_prepare_reply = 9,
    kind_read_block = 10,
    kind_block_reply = 11,
    kind_cancel = 12,
    kind_receive = 13,
    kind_delete = 14,
    kind_create_dir = 15,
    kind_create_dir_reply = 16,
    kind_rename = 17,
    kind_rename_reply = 18,
    kind_go_to = 19,
    kind_close_file = 20,
  };
  // Replies travel on this queue of the default channel.
  static constexpr std::uint8_t reply_queue = 6;

  // None is owned; all outlive the dispatcher.
  file_request_dispatcher_t(file_transfer_t* endpoint, i_packet_sink_t* sink,
                            file_sequence_source_t* sequence);
  ~file_request_dispatcher_t();
  file_request_dispatcher_t(const file_request_dispatcher_t&) = delete;
  file_request_dispatcher_t& operator=(const file_request_dispatcher_t&) = delete;

  // False for kinds this side does not serve (replies, 13, 14, unknown).
  bool dispatch(const file_transfer_packet_28_t& record);
  void set_hold(bool hold);

  std::size_t pending_count() const;
  std::size_t held_count() const;

 private:
  friend class file_request_context_t;
  struct held_read_t {
    std::uint32_t request_id;
    std::uint32_t file_id;
    std::uint32_t length;
    std::uint32_t flags;
  };

  file_request_context_t* add_context(std::uint32_t request_id);
  void read_block(const held_read_t& read);
  void cancel(std::uint32_t request_id);
  // Sends the reply of a context still pending, numbered as it goes, and
  // ends the context; one cancelled meanwhile sends nothing.
  void reply(file_request_context_t* context, file_transfer_packet_28_t& packet);

  base::logger_t logger_;
  file_transfer_t* endpoint_;
  i_packet_sink_t* sink_;
  file_sequence_source_t* sequence_;
  mutable base::mutex_t pending_mutex_;
  std::vector<std::unique_ptr<file_request_context_t>> pending_;
  mutable base::mutex_t hold_mutex_;
  bool hold_ = false;
  std::vector<held_read_t> held_;
};

}  // namespace app
