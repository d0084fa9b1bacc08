// The list of admitted peers in "tq.tqnet.rpc.admitted_peers": decimal client
// ids separated by commas, semicolons or white space. Only valid 32-bit ids
// other than 0 are admitted, never more than the text names.

#include <string>

#include "fuzz/fuzz_check.h"
#include "rpc/net/service/access_gate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  const quiver_impl::access_gate_t gate{base::string_t(text.c_str())};
  FUZZ_CHECK(!gate.admits(0));
  FUZZ_CHECK(!gate.admits(0x100000000ull));
  std::size_t tokens = 0;
  bool in_token = false;
  for (const char c : text) {
    const bool separator = c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!separator && !in_token) ++tokens;
    in_token = !separator;
  }
  FUZZ_CHECK(gate.size() <= tokens);
  // Every token that is a plain id in range is admitted.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(",; \t\n\r", start);
    const std::string token = text.substr(start, end == std::string::npos ? end : end - start);
    if (!token.empty() && token.size() <= 10 &&
        token.find_first_not_of("0123456789") == std::string::npos) {
      const unsigned long long id = std::stoull(token);
      if (id != 0 && id <= 0xFFFFFFFFull) FUZZ_CHECK(gate.admits(id));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
