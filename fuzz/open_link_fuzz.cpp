// Links and file names handed to the frontend from outside (xdg-open, a
// second process). Whatever the bytes, a session names an address of the
// plain form, a support-queue accept an id of the program's form, and a
// file request the path it was given.
//
// Input: the link's text; the same bytes also as a file name.

#include <string>

#include "app/frontend/open_request.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const app::open_request_t request = app::parse_link(text);
  switch (request.kind) {
    case app::open_kind_t::session:
      FUZZ_CHECK(app::is_session_address(request.address));
      FUZZ_CHECK(request.session_type == app::session_type_desktop);
      break;
    case app::open_kind_t::support_queue_accept:
      FUZZ_CHECK(app::is_support_request_id(request.request_id));
      break;
    case app::open_kind_t::play_recording:
    case app::open_kind_t::connection_file:
      FUZZ_CHECK(!request.path.empty() && request.path[0] == '/');
      break;
    case app::open_kind_t::none:
      FUZZ_CHECK(request == app::open_request_t{});
      break;
  }
  const app::open_request_t file = app::parse_file(text);
  if (file.kind != app::open_kind_t::none) FUZZ_CHECK(file.path == text);
  FUZZ_CHECK(app::percent_decoded(text).size() <= text.size());
  return 0;
}
