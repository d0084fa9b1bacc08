// The password line a control client reads from standard input: a read
// either gives the first line of the input without its line end and the
// white space around it (no longer than the bound, never empty, without a
// NUL byte) or gives nothing.

#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "service/control/control_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // More than the bound and a little: every longer input reads the same.
  if (size > 2 * app::password_input_t::max_bytes) return 0;
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  const bool written = size == 0 || ::write(fds[1], data, size) == static_cast<ssize_t>(size);
  ::close(fds[1]);
  app::password_input_t input;
  const bool ok = written && input.read(fds[0], 1000);
  ::close(fds[0]);
  if (!written) return 0;

  const std::string given(reinterpret_cast<const char*>(data), size);
  const std::size_t end = given.find('\n');
  std::string line = given.substr(0, end);
  if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t first = 0;
  while (first < line.size() && blank(line[first])) ++first;
  std::size_t last = line.size();
  while (last > first && blank(line[last - 1])) --last;
  line = line.substr(first, last - first);
  const std::size_t read_bytes = end == std::string::npos ? size : end + 1;
  const bool expected = !line.empty() && read_bytes <= app::password_input_t::max_bytes &&
                        line.find('\0') == std::string::npos;
  FUZZ_CHECK(ok == expected);
  if (ok) {
    FUZZ_CHECK(input.text().length() == line.size());
    FUZZ_CHECK(std::memcmp(input.text().c_str(), line.data(), line.size()) == 0);
  } else {
    FUZZ_CHECK(input.text().empty());
  }
  return 0;
}
