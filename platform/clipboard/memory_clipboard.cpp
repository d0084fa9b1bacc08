/*
 * Keeps clipboard contents in the process, with one lock around every access, so threads can share
 * a board.
 */
#include <mutex>

#include "platform/clipboard/clipboard.h"

namespace platform {

namespace {

class memory_board_t final : public i_clipboard_t {
 public:
  std::uint64_t change_count() override {
    std::lock_guard<std::mutex> guard(lock_);
    return changes_;
  }
  clipboard_contents_t read() override {
    std::lock_guard<std::mutex> guard(lock_);
    return contents_;
  }
  bool write(const clipboard_contents_t& contents) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Contents and count change under one hold of the lock: whoever sees the new count reads these
    // contents or later ones.
    contents_ = contents;
    ++changes_;
    return true;
  }

 private:
  std::mutex lock_;
  clipboard_contents_t contents_;
  std::uint64_t changes_ = 0;
};

}  // namespace

std::unique_ptr<i_clipboard_t> make_memory_clipboard() {
  return std::make_unique<memory_board_t>();
}

}  // namespace platform
