#pragma once
// What the clipboard channel needs of the file transfer: the fetching side
// of a peer's offer and the serving side of one of ours. The transfer code
// makes them for a session's packet sink; the channel routes the packets of
// an offer to them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "protocol/channel/packet_link.h"
#include "protocol/records/clip_file_entry.h"

namespace app {

class i_clipboard_file_offer_t {
 public:
  virtual ~i_clipboard_file_offer_t() = default;
  // Once, when the peer announces the offer.
  virtual void activate() = 0;
  virtual void set_list(const base::auto_acquire_t<clip_file_list_t>& list) = 0;
  // A block of a requested file; answers the progress in percent.
  virtual std::uint32_t data(std::uint32_t request_id, std::uint32_t value,
                             const base::byte_buffer_t& bytes) = 0;
  // The peer could not send that file.
  virtual void end_request(std::uint32_t request_id) = 0;
  // The user pastes: the list is asked for, or, once it came, the folder
  // the files go to is opened.
  virtual void paste() = 0;
  virtual void stop() = 0;
};

class i_clipboard_file_source_t {
 public:
  virtual ~i_clipboard_file_source_t() = default;
  // The peer pastes and asks for the list of what was copied.
  virtual void list_requested() = 0;
  virtual void request(std::uint32_t file_index, std::uint32_t request_id, std::int32_t flags) = 0;
  virtual void ack(std::uint32_t request_id, std::uint32_t value) = 0;
  virtual void cancel_request(std::uint32_t request_id) = 0;
};

class i_clipboard_files_t {
 public:
  virtual ~i_clipboard_files_t() = default;
  // `out` outlives what is made for it.
  virtual std::unique_ptr<i_clipboard_file_offer_t> make_offer(i_packet_sink_t& out,
                                                               std::uint64_t offer_id) = 0;
  virtual std::unique_ptr<i_clipboard_file_source_t> make_source(
      i_packet_sink_t& out, std::uint64_t offer_id, const std::vector<std::string>& paths) = 0;
};

}  // namespace app
