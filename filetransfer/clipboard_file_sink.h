#pragma once
// One file of a clipboard paste being written: created under the paste
// folder's descriptor by a relative name (no link followed, nothing outside
// the folder), its blocks written strictly in index order whatever order
// they arrive in, each written block announced for the sender's window. A
// block outside that window or beyond the announced size, or a failed
// write, fails the file; a failed file takes no more blocks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/strings/string.h"

namespace app {

class clipboard_file_sink_t {
 public:
  // The sender's window: blocks it may have sent past the last written one.
  static constexpr std::uint32_t window = 10;
  enum class state_t { filling, complete, failed };
  using written_t = std::function<void(std::uint32_t block)>;

  // Null, with an io result code in `error`, when the name is not a plain
  // relative one or the file cannot be made.
  static std::unique_ptr<clipboard_file_sink_t> create(int folder_fd, const base::string_t& name,
                                                       std::uint64_t size, written_t written,
                                                       std::int32_t& error);
  ~clipboard_file_sink_t();
  clipboard_file_sink_t(const clipboard_file_sink_t&) = delete;
  clipboard_file_sink_t& operator=(const clipboard_file_sink_t&) = delete;

  state_t take(std::uint32_t block, const std::uint8_t* data, std::size_t size);
  state_t state() const { return state_; }
  std::uint64_t written_bytes() const { return written_; }

 private:
  clipboard_file_sink_t(int fd, std::uint64_t size, written_t written);
  state_t fail();

  int fd_;
  const std::uint64_t size_;
  written_t written_cb_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> early_;
  std::uint64_t early_bytes_ = 0;
  std::uint64_t written_ = 0;
  std::uint32_t next_ = 0;
  state_t state_ = state_t::filling;
};

}  // namespace app
