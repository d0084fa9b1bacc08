// Proxy authentication challenges: the input is parsed as a 407 head by the
// base parser, its challenges go to the proxy auth state, and the header
// line it writes must be one line ending in CR LF.

#include <string>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/net/http_head.h"
#include "fuzz/fuzz_check.h"
#include "net/http_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::byte_buffer_t buffer;
  buffer.append(data, static_cast<uint32_t>(size));
  base::http_response_t response;
  base::http_reader_t reader;
  base::attach(reader, buffer);
  try {
    base::parse_response_head(reader, response);
  } catch (const base::http_parse_exception_t&) {
    return 0;
  }
  base::http_auth_t auth;
  auth.set_credentials("user", base::auto_blob_t("pass", 4));
  for (int round = 0; round < 3; ++round) {
    if (!result_is_success(auth.handle_challenge(response.challenges))) break;
    base::string_t line;
    if (!result_is_success(auth.authorization_header("Proxy-Authorization", "CONNECT", "h:443",
                                                     base::auto_blob_t("b", 1), line)))
      break;
    const std::string text(line.c_str(), line.length());
    FUZZ_CHECK(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
    FUZZ_CHECK(text.rfind("Proxy-Authorization: ", 0) == 0);
    FUZZ_CHECK(text.find_first_of("\r\n") == text.size() - 2);
  }
  return 0;
}
