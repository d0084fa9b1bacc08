/*
 * Makes the two ends of a clipboard file transfer, a receiver for what the peer offers and a
 * source for what was copied here, and returns null when there is no incoming folder or no path to
 * work with.
 */
#include "filetransfer/clipboard_file_transfer.h"

#include "filetransfer/clipboard_file_receiver.h"
#include "filetransfer/clipboard_file_source.h"

namespace app {

clipboard_file_transfer_t::clipboard_file_transfer_t(incoming_t incoming, open_folder_t open_folder)
    : incoming_(std::move(incoming)), open_folder_(std::move(open_folder)) {}

std::unique_ptr<i_clipboard_file_offer_t> clipboard_file_transfer_t::make_offer(
    i_packet_sink_t& out, std::uint64_t offer_id) {
  // Asked anew for each offer; an unset callback counts as no folder.
  const std::string incoming = incoming_ ? incoming_() : std::string();
  if (incoming.empty()) return nullptr;
  return std::make_unique<clipboard_file_receiver_t>(out, offer_id, incoming, open_folder_);
}

std::unique_ptr<i_clipboard_file_source_t> clipboard_file_transfer_t::make_source(
    i_packet_sink_t& out, std::uint64_t offer_id, const std::vector<std::string>& paths) {
  if (paths.empty()) return nullptr;
  return std::make_unique<clipboard_file_source_t>(out, offer_id, paths);
}

}  // namespace app
