#pragma once
// A clipboard in memory; `external_write` plays another program.

#include <mutex>

#include "platform/clipboard/clipboard.h"

namespace platform::test {

class memory_clipboard_t : public i_clipboard_t {
 public:
  std::uint64_t change_count() override {
    std::lock_guard<std::mutex> guard(lock_);
    return changes_;
  }
  clipboard_contents_t read() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++reads;
    return contents_;
  }
  bool write(const clipboard_contents_t& contents) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (refuse_writes) return false;
    contents_ = contents;
    ++changes_;
    ++writes;
    return true;
  }
  void external_write(const clipboard_contents_t& contents) {
    std::lock_guard<std::mutex> guard(lock_);
    contents_ = contents;
    ++changes_;
  }

  bool refuse_writes = false;
  int reads = 0;
  int writes = 0;

 private:
  std::mutex lock_;
  clipboard_contents_t contents_;
  std::uint64_t changes_ = 0;
};

}  // namespace platform::test
