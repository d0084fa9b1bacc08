#pragma once
// A clipboard in memory that counts its reads and writes and can refuse
// them; `external_write` plays another program.

#include <memory>
#include <mutex>

#include "platform/clipboard/clipboard.h"

namespace platform::test {

class memory_clipboard_t : public i_clipboard_t {
 public:
  std::uint64_t change_count() override { return board_->change_count(); }
  clipboard_contents_t read() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++reads;
    }
    return board_->read();
  }
  bool write(const clipboard_contents_t& contents) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (refuse_writes) return false;
      ++writes;
    }
    return board_->write(contents);
  }
  void external_write(const clipboard_contents_t& contents) { board_->write(contents); }

  bool refuse_writes = false;
  int reads = 0;
  int writes = 0;

 private:
  std::mutex lock_;
  const std::unique_ptr<i_clipboard_t> board_ = make_memory_clipboard();
};

}  // namespace platform::test
