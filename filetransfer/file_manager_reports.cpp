#include "filetransfer/file_manager_reports.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

file_transfer_packet_29_t op_report_record(std::uint8_t sequence, std::uint32_t event,
                                           const file_op_t& record) {
  file_transfer_packet_29_t packet(sequence, command_op_report);
  packet.value = static_cast<std::uint8_t>(event);
  base::prot::data_writer_be_t writer(packet.body);
  record.write(writer);
  return packet;
}

file_op_ref_t read_op_report(const file_transfer_packet_29_t& packet) {
  if (packet.record_type != command_op_report) return {};
  base::prot::data_reader_be_t reader(packet.body);
  file_op_ref_t record(new file_op_t(file_op_t::kind_none));
  if (!record->read(reader) || reader.remaining() != 0) return {};
  return record;
}

file_transfer_packet_29_t file_report_record(std::uint8_t sequence, std::uint32_t event,
                                             const file_progress_list_t& items) {
  file_transfer_packet_29_t packet(sequence, command_file_report);
  packet.value = static_cast<std::uint8_t>(event);
  if (items.empty()) return packet;
  base::prot::data_writer_be_t writer(packet.body);
  writer.write_varint32(static_cast<std::uint32_t>(items.size()));
  for (const file_progress_ref_t& item : items) item->write(writer);
  return packet;
}

bool read_file_report(const file_transfer_packet_29_t& packet, file_progress_list_t& items) {
  items.clear();
  if (packet.record_type != command_file_report) return false;
  if (packet.body.empty()) return true;
  base::prot::data_reader_be_t reader(packet.body);
  std::uint32_t count = 0;
  reader.read_varint32(count);
  // Every item takes at least its name's length and two sizes.
  if (reader.failed() || count > reader.remaining() / 20) return false;
  for (std::uint32_t n = 0; n < count; ++n) {
    file_progress_ref_t item(new file_progress_item_t());
    if (!item->read(reader)) {
      items.clear();
      return false;
    }
    items.push_back(item);
  }
  if (reader.remaining() == 0) return true;
  items.clear();
  return false;
}

}  // namespace app
