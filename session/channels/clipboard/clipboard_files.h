#pragma once
// What the clipboard channel needs of the file transfer: the fetching side
// of a peer's offer and the serving side of one of ours. The transfer code
// makes them; the channel routes the packets of an offer to them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "protocol/records/clip_file_entry.h"

namespace app {

class i_clipboard_file_offer_t {
 public:
  virtual ~i_clipboard_file_offer_t() = default;
  virtual void activate() = 0;
  virtual void set_list(const base::auto_acquire_t<clip_file_list_t>& list) = 0;
  // File data of a request; answers the progress in percent.
  virtual std::uint32_t data(std::uint32_t request_id, std::uint32_t value,
                             const base::byte_buffer_t& bytes) = 0;
  virtual void end_request(std::uint32_t request_id) = 0;
  virtual void stop() = 0;
};

class i_clipboard_file_source_t {
 public:
  virtual ~i_clipboard_file_source_t() = default;
  virtual void request(std::uint32_t file_index, std::uint32_t request_id, std::int32_t flags) = 0;
  virtual void ack(std::uint32_t request_id, std::uint32_t value) = 0;
  virtual void cancel_request(std::uint32_t request_id) = 0;
  virtual void cancel() = 0;
};

class i_clipboard_files_t {
 public:
  virtual ~i_clipboard_files_t() = default;
  virtual std::unique_ptr<i_clipboard_file_offer_t> make_offer(std::uint64_t offer_id) = 0;
  virtual std::unique_ptr<i_clipboard_file_source_t> make_source(
      std::uint64_t offer_id, const std::vector<std::string>& paths) = 0;
};

}  // namespace app
