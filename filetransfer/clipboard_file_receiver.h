#pragma once
// The pasting side of one clipboard offer of the peer. On paste it asks
// for the list, then fetches the files one after the other into a fresh
// folder of its own below the incoming folder, each block written in order
// and acknowledged, and opens that folder once everything came. Names the
// peer gives are relative to that folder and never reach outside it; a
// hostile name, a file that cannot be made or a failed write ends the
// transfer.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/logging/logger.h"
#include "channels/clipboard/clipboard_files.h"
#include "filetransfer/clipboard_file_sink.h"
#include "protocol/channel/packet_link.h"

namespace app {

class clipboard_file_receiver_t final : public i_clipboard_file_offer_t {
 public:
  static constexpr std::uint8_t answer_priority = 3;
  using open_folder_t = std::function<void(const std::string& folder)>;
  enum class state_t { announced, list_asked, receiving, complete, stopped };

  // `out` outlives the receiver; each paste's folder is made below
  // `incoming`; `open_folder` shows a finished one.
  clipboard_file_receiver_t(i_packet_sink_t& out, std::uint64_t transfer_id, std::string incoming,
                            open_folder_t open_folder);
  // A file in the middle is reported finished, so the source drops it.
  ~clipboard_file_receiver_t() override;

  void activate() override;
  void set_list(const base::auto_acquire_t<clip_file_list_t>& list) override;
  std::uint32_t data(std::uint32_t sink, std::uint32_t block,
                     const base::byte_buffer_t& bytes) override;
  void end_request(std::uint32_t sink) override;
  void paste() override;
  void stop() override;

  state_t state();
  // The paste's folder, empty before the list came.
  std::string destination();

 private:
  // Under lock_.
  void next_file();
  void finish_current();
  void end_transfer(const char* why);
  bool make_destination();
  std::uint32_t percent() const;

  base::logger_t log_{"clipboard_receiver"};
  i_packet_sink_t& out_;
  const std::uint64_t transfer_id_;
  const std::string incoming_;
  const open_folder_t open_folder_;
  std::recursive_mutex lock_;
  state_t state_ = state_t::announced;
  std::string name_;         // the paste folder's name, chosen at activation
  std::string destination_;  // its full path once made
  int folder_fd_ = -1;
  base::auto_acquire_t<clip_file_list_t> list_;
  std::uint32_t next_index_ = 0;
  std::uint32_t next_sink_ = 0;
  std::unique_ptr<clipboard_file_sink_t> current_;
  std::uint32_t current_sink_ = 0;
  std::uint32_t current_index_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
};

}  // namespace app
