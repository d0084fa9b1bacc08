#pragma once
// The file-transfer trace: one tab-separated line per file that passes
// through a session (file manager, clipboard, printer), appended to
// "file_transfer_trace.txt" in the system or the user data directory. A
// failed open, lock or write loses the line; the caller goes on.

#include <cstddef>
#include <cstdint>

#include "base/strings/string.h"
#include "filetransfer/progress_item.h"

namespace app {

class file_transfer_packet_29_t;

namespace file_transfer_trace {

inline constexpr const char* file_name = "file_transfer_trace.txt";
inline constexpr std::uint32_t direction_download = 1;
inline constexpr std::uint32_t direction_upload = 2;

// Events 0 start, 1 cancel, 2 abort, 3 finish; others give an empty word.
base::string_t event_word(std::uint32_t event);
// Empty for a direction other than download and upload.
base::string_t direction_word(std::uint32_t direction);

base::string_t file_manager_line(const base::string_t& time, std::uint32_t event,
                                 std::uint32_t direction, const file_progress_item_t& item);
base::string_t clipboard_line(const base::string_t& time, std::uint32_t event,
                              std::uint32_t direction, const file_progress_item_t& item);
base::string_t printer_line(const base::string_t& time, std::uint32_t event,
                            std::uint32_t direction, const base::string_t& document);

// Empty before the data locations are set up.
base::string_t path(bool system);
// Opens, locks, appends and closes for every line: writers in other threads
// and processes never tear one. The file is its owner's alone and a link in
// its place is not followed.
void append(bool system, const base::string_t& line);

// The item a clipboard record names, from the record's fields after its
// type byte: a file request (0x19) always may carry one, a block record
// (0x16) only as a finished file (kind 3). False when there is none or the
// bytes do not read whole.
bool read_clipboard_request_item(const std::uint8_t* fields, std::size_t size,
                                 file_progress_item_t& item);
bool read_clipboard_finish_item(const std::uint8_t* fields, std::size_t size,
                                file_progress_item_t& item);

// A file report (kind 7): one line per item in list order; anything else
// writes nothing.
void write_file_manager_event(bool system, const file_transfer_packet_29_t& record,
                              std::uint32_t direction);
// The clipboard records' fields after their type byte; a nameless item
// writes nothing.
void write_clipboard_start(bool system, const std::uint8_t* fields, std::size_t size,
                           std::uint32_t direction);
void write_clipboard_finish(bool system, const std::uint8_t* fields, std::size_t size,
                            std::uint32_t direction);
// A record this machine's session sends, whole with its type byte: a file
// report (0x29) as a download, a clipboard file request (0x19) or finish
// (0x16) as a download too, since the requesting side is the receiving one.
// Any other record writes nothing.
void write_local_record(bool system, const std::uint8_t* bytes, std::size_t size);
// Only a finished job (state 5) with a document name.
void write_printer_finish(bool system, std::uint8_t state, const base::string_t& document,
                          std::uint32_t direction);

}  // namespace file_transfer_trace
}  // namespace app
