// Connection files (".korvaneid") opened from outside: whatever the bytes,
// the file asks for nothing or for a known session type to a plain address.
//
// Input: the file's bytes.

#include <string>
#include <string_view>

#include "app/frontend/open_request.h"
#include "fuzz/fuzz_check.h"
#include "ui/shell/connection_file_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string address;
  int type = 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!ui::parse_connection_text(bytes, address, type)) return 0;
  FUZZ_CHECK(type == app::session_type_desktop || type == app::session_type_files ||
             type == app::session_type_tunnel);
  FUZZ_CHECK(app::is_session_address(address));
  FUZZ_CHECK(size <= 64 * 1024);
  return 0;
}
