// The clipboard file records the file-transfer trace reads a file's name
// from: a file request and a finished file, each after its type byte. An
// item found is the record's last field; its name holds no NUL.
//
// Input: one byte choosing the record (even a request, odd a finish), then
// the record's big-endian fields.

#include <cstdint>

#include "filetransfer/file_transfer_trace.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* fields = data + 1;
  const size_t fields_size = size - 1;
  app::file_progress_item_t item;
  const bool found =
      (data[0] & 1) == 0
          ? app::file_transfer_trace::read_clipboard_request_item(fields, fields_size, item)
          : app::file_transfer_trace::read_clipboard_finish_item(fields, fields_size, item);
  if (!found) {
    FUZZ_CHECK(item.name.empty() && item.total == 0 && item.done == 0);
    return 0;
  }
  const base::string_t name = item.name;
  FUZZ_CHECK(std::char_traits<char>::length(name.c_str()) == name.length());
  // Its line is one line whatever the name holds.
  const base::string_t line = app::file_transfer_trace::clipboard_line("T", 0, 1, item);
  const char* text = line.c_str();
  size_t breaks = 0;
  for (size_t n = 0; n < line.length(); ++n) breaks += text[n] == '\n';
  FUZZ_CHECK(breaks == 1);
  return 0;
}
