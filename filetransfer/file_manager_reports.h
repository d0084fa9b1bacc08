#pragma once
// The operation and file reports of the 0x29 record: a status record, or a
// counted list of progress items, after the event byte.

#include <cstdint>

#include "filetransfer/file_op.h"
#include "filetransfer/file_transfer.h"
#include "protocol/peer/transfer_packets.h"

namespace app {

enum file_command_kind_t : std::uint8_t {
  command_op_report = 0,
  command_decide_receive = 1,
  command_watch = 2,
  command_unwatch = 3,
  command_dir_changes = 4,
  command_cancel_job = 5,
  command_decide_delete = 6,
  command_file_report = 7,
};

file_transfer_packet_29_t op_report_record(std::uint8_t sequence, std::uint32_t event,
                                           const file_op_t& record);
// A fresh record read from the report; null when its bytes are not one
// whole status record.
file_op_ref_t read_op_report(const file_transfer_packet_29_t& packet);

// No items, no count.
file_transfer_packet_29_t file_report_record(std::uint8_t sequence, std::uint32_t event,
                                             const file_progress_list_t& items);
// False, with `items` empty, unless the bytes are one whole list.
bool read_file_report(const file_transfer_packet_29_t& packet, file_progress_list_t& items);

}  // namespace app
