// The HTTP response head a proxy sends: status line, header fields and the
// authentication challenges. Malformed input may only throw
// http_parse_exception_t; the head is read whole, then again as status line
// and fields one after the other, which must agree.

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/net/http_head.h"
#include "fuzz/fuzz_check.h"

namespace {

// False when the parse threw.
bool parse(const base::byte_buffer_t& buffer, base::http_response_t& response, bool in_steps) {
  base::http_reader_t reader;
  base::attach(reader, buffer);
  try {
    if (in_steps) {
      base::parse_status_line(reader, response);
      base::parse_header_fields(reader, response);
    } else {
      base::parse_response_head(reader, response);
    }
  } catch (const base::http_parse_exception_t&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * base::http_reader_t::max_head_size) return 0;
  base::byte_buffer_t buffer;
  buffer.append(data, static_cast<uint32_t>(size));

  base::http_response_t whole;
  const bool whole_ok = parse(buffer, whole, false);
  whole.wants_close();
  for (const auto& challenge : whole.challenges) FUZZ_CHECK(challenge.value.scheme.length() > 0);

  base::http_response_t steps;
  const bool steps_ok = parse(buffer, steps, true);
  if (whole_ok && steps_ok) {
    FUZZ_CHECK(whole.status == steps.status);
    FUZZ_CHECK(whole.reason == steps.reason);
    FUZZ_CHECK(whole.headers.count() == steps.headers.count());
  }
  // The buffer is only looked at.
  FUZZ_CHECK(buffer.size() == size);
  return 0;
}
