#pragma once
// The copying side of one clipboard offer: builds the list of what was
// copied when the peer first asks for it (once, kept for later asks), and
// serves the peer's file requests through the block sender.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "channels/clipboard/clipboard_files.h"
#include "filetransfer/clipboard_block_sender.h"
#include "filetransfer/clipboard_file_list.h"
#include "protocol/channel/packet_link.h"

namespace app {

class clipboard_file_source_t final : public i_clipboard_file_source_t {
 public:
  // The list and the answers to file requests; blocks go with the block
  // sender's priority.
  static constexpr std::uint8_t list_priority = 3;

  // `out` outlives the source. Nothing is sent: the channel announces it.
  clipboard_file_source_t(i_packet_sink_t& out, std::uint64_t transfer_id,
                          std::vector<std::string> paths);
  ~clipboard_file_source_t() override;

  void list_requested() override;
  void request(std::uint32_t file_index, std::uint32_t sink, std::int32_t flags) override;
  void ack(std::uint32_t sink, std::uint32_t block) override;
  void cancel_request(std::uint32_t sink) override;

 private:
  void on_list_built(const base::auto_acquire_t<clip_file_list_t>& list);

  base::logger_t log_{"ftsrc"};
  i_packet_sink_t& out_;
  const std::uint64_t transfer_id_;
  std::mutex lock_;
  base::auto_acquire_t<clip_file_list_t> list_;  // full local paths; null until built
  bool building_ = false;
  clipboard_block_sender_t sender_;
  // Last: its walk ends first.
  clipboard_file_list_t lister_;
};

}  // namespace app
