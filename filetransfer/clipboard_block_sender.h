#pragma once
// The copying side's block sender of a clipboard file transfer (thread
// "ftsrc"): the peer's file requests in arrival order, each file in blocks
// (0x16 kind 0) at most a window ahead of the peer's last acknowledgement;
// a cancel skips the current file or drops a queued one. A file that cannot
// be read is reported (0x16 kind 1) and ends the thread until the next
// request.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/logging/logger.h"
#include "protocol/peer/transfer_packets.h"

namespace app {

class clipboard_block_sender_t {
 public:
  static constexpr std::uint32_t block_size = 256005;
  static constexpr std::uint32_t window = 10;
  static constexpr int block_priority = 6;
  static constexpr int answer_priority = 3;
  // Called on the "ftsrc" thread.
  using send_t = std::function<void(const clipboard_file_data_packet_t& packet, int priority)>;

  clipboard_block_sender_t(send_t send, std::uint64_t transfer_id);
  // Stops the current file and joins the thread.
  ~clipboard_block_sender_t();
  clipboard_block_sender_t(const clipboard_block_sender_t&) = delete;
  clipboard_block_sender_t& operator=(const clipboard_block_sender_t&) = delete;

  void request(const std::string& path, std::uint32_t sink);
  void ack(std::uint32_t sink, std::uint32_t block);
  void cancel(std::uint32_t sink);

 private:
  struct request_t {
    std::string path;
    std::uint32_t sink;
  };
  enum class outcome_t { sent, failed };

  void start();
  void run();
  outcome_t send_file(const std::string& path, std::uint32_t sink);

  base::logger_t log_;
  const send_t send_;
  const std::uint64_t transfer_id_;
  std::mutex start_lock_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<request_t> queue_;
  // The last file taken stays current until the next is taken: the peer's
  // last acknowledgements and its finish arrive after the last block went.
  std::uint32_t current_sink_ = 0;
  bool has_current_ = false;
  std::uint32_t acked_ = 0;
  bool skip_ = false;
  bool stop_ = false;
  bool running_ = false;
};

}  // namespace app
