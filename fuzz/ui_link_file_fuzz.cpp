// Link files and the address book's property lists: whatever the bytes,
// the reader refuses them or gives values that write and read back the
// same, and a link file it takes names a client id and a known type.
//
// Input: the file's bytes.

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ui/main/addressbook/link_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto values = ui::parse_plist(bytes);
  if (!values) {
    FUZZ_CHECK(!ui::parse_link_file(bytes));
    return 0;
  }
  FUZZ_CHECK(size <= ui::link_file_limit);
  const auto again = ui::parse_plist(ui::plist_text(*values));
  FUZZ_CHECK(again && *again == *values);
  if (const auto file = ui::parse_link_file(bytes)) {
    FUZZ_CHECK(file->client_id != 0);
    FUZZ_CHECK(file->session_type == 125 || file->session_type == 10 || file->session_type == 200);
    const auto written = ui::parse_link_file(ui::link_file_text(file->client_id));
    FUZZ_CHECK(written && written->client_id == file->client_id);
  }
  return 0;
}
