#include "filetransfer/file_transfer_trace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/files/file.h"
#include "base/logging/logger.h"
#include "base/strings/format_helpers.h"
#include "base/wire/data_reader.h"
#include "config/locations/data_locations.h"
#include "config/locations/data_locations_open.h"
#include "config/network/connection_trace.h"
#include "filetransfer/file_manager_reports.h"

namespace app::file_transfer_trace {
namespace {

constexpr std::uint8_t clipboard_file_finished = 3;
constexpr std::uint8_t printer_job_finished = 5;
constexpr std::uint32_t event_start = 0;
constexpr std::uint32_t event_finish = 3;

base::logger_t& trace_log() {
  static base::logger_t logger("file_transfer_trace");
  return logger;
}

// The item, when bytes remain, must be the record's last field.
bool read_trailing_item(base::prot::data_reader_be_t& reader, file_progress_item_t& item) {
  if (reader.failed() || reader.remaining() == 0) return false;
  file_progress_item_t read;
  if (!read.read(reader) || reader.remaining() != 0) return false;
  item = read;
  return true;
}

void append_clipboard(bool system, std::uint32_t event, std::uint32_t direction,
                      const file_progress_item_t& item) {
  if (item.name.empty()) return;
  append(system, clipboard_line(base::local_datetime_text(), event, direction, item));
}

// Names come from the peer: a tab or a line break in one would forge
// fields or lines.
base::string_t shown(const base::string_t& text) { return connection_trace::printable_peer(text); }

}  // namespace

base::string_t event_word(std::uint32_t event) {
  static const char* const words[] = {"start ", "cancel", "abort ", "finish"};
  return event < 4 ? base::string_t(words[event]) : base::string_t();
}

base::string_t direction_word(std::uint32_t direction) {
  if (direction == direction_download) return "download";
  if (direction == direction_upload) return "upload  ";
  return base::string_t();
}

base::string_t file_manager_line(const base::string_t& time, std::uint32_t event,
                                 std::uint32_t direction, const file_progress_item_t& item) {
  return base::string_t::format("File Manager\t%s\t%s\t%s\t%s\n", time.c_str(),
                                event_word(event).c_str(), direction_word(direction).c_str(),
                                shown(item.text()).c_str());
}

base::string_t clipboard_line(const base::string_t& time, std::uint32_t event,
                              std::uint32_t direction, const file_progress_item_t& item) {
  return base::string_t::format("Clipboard\t\t%s\t%s\t%s\t%s\n", time.c_str(),
                                event_word(event).c_str(), direction_word(direction).c_str(),
                                shown(item.text()).c_str());
}

base::string_t printer_line(const base::string_t& time, std::uint32_t event,
                            std::uint32_t direction, const base::string_t& document) {
  return base::string_t::format("Printer\t\t%s\t%s\t%s\t'%s'\n", time.c_str(),
                                event_word(event).c_str(), direction_word(direction).c_str(),
                                shown(document).c_str());
}

base::string_t path(bool system) {
  return system ? data_locations::system_data_path(file_name)
                : data_locations::user_data_path(file_name);
}

void append(bool system, const base::string_t& line) {
  const base::string_t where = path(system);
  if (where.empty()) {
    trace_log().warning("No data directory for the file-transfer trace; a line is lost");
    return;
  }
  // Owner-only: the trace names the files of every session.
  const int fd = open_data_file(where, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) {
    trace_log().warning("The file-transfer trace \"%s\" does not open (errno %d)", where.c_str(),
                        errno);
    return;
  }
  base::file_t file;
  file.adopt(fd, where);
  // A trace made before kept its looser mode.
  ::fchmod(fd, 0600);
  const bool locked = file.lock(1);
  if (locked && file.seek(0, 2)) {
    file.write(line.c_str(), static_cast<std::uint32_t>(line.length()));
  }
  if (locked) file.unlock();
}

bool read_clipboard_request_item(const std::uint8_t* fields, std::size_t size,
                                 file_progress_item_t& item) {
  base::prot::data_reader_be_t reader(fields, static_cast<std::uint32_t>(size));
  std::uint64_t transfer_id = 0;
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  reader.read_u64(transfer_id);
  reader.read_u32(index);
  reader.read_u32(sink);
  return read_trailing_item(reader, item);
}

bool read_clipboard_finish_item(const std::uint8_t* fields, std::size_t size,
                                file_progress_item_t& item) {
  base::prot::data_reader_be_t reader(fields, static_cast<std::uint32_t>(size));
  std::uint8_t kind = 0;
  std::uint64_t transfer_id = 0;
  std::uint32_t sink = 0;
  reader.read_u8(kind);
  if (reader.failed() || kind != clipboard_file_finished) return false;
  reader.read_u64(transfer_id);
  reader.read_u32(sink);
  return read_trailing_item(reader, item);
}

void write_file_manager_event(bool system, const file_transfer_packet_29_t& record,
                              std::uint32_t direction) {
  file_progress_list_t items;
  if (!read_file_report(record, items) || items.empty()) return;
  const base::string_t time = base::local_datetime_text();
  for (const file_progress_ref_t& item : items) {
    append(system, file_manager_line(time, record.value, direction, *item));
  }
}

void write_clipboard_start(bool system, const std::uint8_t* fields, std::size_t size,
                           std::uint32_t direction) {
  file_progress_item_t item;
  if (read_clipboard_request_item(fields, size, item)) {
    append_clipboard(system, event_start, direction, item);
  }
}

void write_clipboard_finish(bool system, const std::uint8_t* fields, std::size_t size,
                            std::uint32_t direction) {
  file_progress_item_t item;
  if (read_clipboard_finish_item(fields, size, item)) {
    append_clipboard(system, event_finish, direction, item);
  }
}

void write_local_record(bool system, const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return;
  const std::uint8_t* fields = bytes + 1;
  const std::size_t fields_size = size - 1;
  switch (bytes[0]) {
    case 0x29: {
      base::prot::data_reader_be_t reader(fields, static_cast<std::uint32_t>(fields_size));
      const file_transfer_packet_29_t record(reader);
      if (!reader.failed() && reader.remaining() == 0) {
        write_file_manager_event(system, record, direction_download);
      }
      return;
    }
    case 0x19:
      write_clipboard_start(system, fields, fields_size, direction_download);
      return;
    case 0x16:
      write_clipboard_finish(system, fields, fields_size, direction_download);
      return;
    default:
      return;
  }
}

void write_printer_finish(bool system, std::uint8_t state, const base::string_t& document,
                          std::uint32_t direction) {
  if (state != printer_job_finished || document.empty()) return;
  append(system, printer_line(base::local_datetime_text(), event_finish, direction, document));
}

}  // namespace app::file_transfer_trace
