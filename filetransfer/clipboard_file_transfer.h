#pragma once
// What a role gives its sessions' clipboard channels: sources for what is
// copied here, receivers for what the peer offers, pasted into the
// incoming folder and shown by the role's folder opener.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/clipboard/clipboard_files.h"

namespace app {

class clipboard_file_transfer_t final : public i_clipboard_files_t {
 public:
  using incoming_t = std::function<std::string()>;
  using open_folder_t = std::function<void(const std::string& folder)>;

  // `incoming` answers the folder below which each paste gets its own, at
  // the time of the paste; `open_folder` may be empty.
  clipboard_file_transfer_t(incoming_t incoming, open_folder_t open_folder);

  std::unique_ptr<i_clipboard_file_offer_t> make_offer(i_packet_sink_t& out,
                                                       std::uint64_t offer_id) override;
  std::unique_ptr<i_clipboard_file_source_t> make_source(
      i_packet_sink_t& out, std::uint64_t offer_id, const std::vector<std::string>& paths) override;

 private:
  const incoming_t incoming_;
  const open_folder_t open_folder_;
};

}  // namespace app
