#include "filetransfer/clipboard_block_sender.h"

#include <vector>

#include "base/files/file.h"

namespace app {

clipboard_block_sender_t::clipboard_block_sender_t(send_t send, std::uint64_t transfer_id)
    : log_("ftsrc"), send_(std::move(send)), transfer_id_(transfer_id) {}

clipboard_block_sender_t::~clipboard_block_sender_t() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> guard(start_lock_);
  if (thread_.joinable()) thread_.join();
}

void clipboard_block_sender_t::start() {
  std::lock_guard<std::mutex> guard(start_lock_);
  {
    std::lock_guard<std::mutex> state(lock_);
    if (stop_ || running_) return;
    running_ = true;
  }
  // An earlier run ended after a failed file.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this] { run(); });
}

void clipboard_block_sender_t::request(const std::string& path, std::uint32_t sink) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back({path, sink});
  }
  wake_.notify_all();
  start();
}

void clipboard_block_sender_t::ack(std::uint32_t sink, std::uint32_t block) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (has_current_ && sink == current_sink_) {
      acked_ = block;
    } else {
      log_.warning("An acknowledgement for file %u, which is not the current one", sink);
    }
  }
  wake_.notify_all();
}

void clipboard_block_sender_t::cancel(std::uint32_t sink) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (has_current_ && sink == current_sink_) {
      skip_ = true;
    } else {
      bool found = false;
      for (auto at = queue_.begin(); at != queue_.end(); ++at) {
        if (at->sink != sink) continue;
        queue_.erase(at);
        found = true;
        break;
      }
      if (found) {
        log_.info("Queued file %u cancelled", sink);
      } else {
        log_.warning("A cancel for file %u, which is neither current nor queued", sink);
      }
    }
  }
  wake_.notify_all();
}

void clipboard_block_sender_t::run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    const request_t next = queue_.front();
    queue_.pop_front();
    current_sink_ = next.sink;
    has_current_ = true;
    acked_ = 0;
    skip_ = false;
    guard.unlock();
    const outcome_t outcome = send_file(next.path, next.sink);
    guard.lock();
    if (outcome == outcome_t::failed) {
      // Ended before the report goes out: a request that follows the report
      // starts a new run instead of finding this one still marked running.
      running_ = false;
      guard.unlock();
      send_(clipboard_file_data_packet_t(1, transfer_id_, next.sink), answer_priority);
      return;
    }
  }
  running_ = false;
}

clipboard_block_sender_t::outcome_t clipboard_block_sender_t::send_file(const std::string& path,
                                                                        std::uint32_t sink) {
  base::file_t file(path.c_str(), base::file_t::read_only, base::file_t::open_existing, 0, 0);
  if (!file.is_open()) {
    log_.error("The copied file \"%s\" does not open", path.c_str());
    return outcome_t::failed;
  }
  std::vector<std::uint8_t> buffer(block_size);
  std::uint32_t sent = 0;
  for (;;) {
    const std::uint32_t got = file.read(buffer.data(), block_size);
    // An empty file is one empty block.
    if (got == 0 && sent > 0) return outcome_t::sent;
    clipboard_file_data_packet_t block(clipboard_file_data_packet_t::kind_data, transfer_id_, sink);
    block.number = sent;
    if (got > 0) block.data.append(buffer.data(), got);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stop_) {
        log_.info("The transfer stopped while file %u was sent", sink);
        return outcome_t::failed;
      }
    }
    send_(block, block_priority);
    ++sent;
    if (got == 0) return outcome_t::sent;
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait(guard, [&] { return stop_ || skip_ || sent < acked_ + window; });
    if (stop_) return outcome_t::failed;
    if (skip_) {
      log_.info("File %u cancelled by the peer", sink);
      skip_ = false;
      return outcome_t::sent;
    }
  }
}

}  // namespace app
