#pragma once
// Trace collection (0x2e): the program's own log and trace files copied into
// a fresh "<dest>/Korvane_Traces_<local time>" folder that belongs to the
// user who asked. The service may run as root and the destination is the
// requester's, so nothing there is trusted: the folder is created
// exclusively, the files with O_EXCL|O_NOFOLLOW, and only a source that is
// one of the program's own files is read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/logging/logger.h"

namespace app {

struct trace_request_t {
  std::string source;
  std::string destination;
  // The requesting link's verified user.
  std::uint32_t uid = 0;
  // The files a request may name (the log file and the trace files).
  std::vector<std::string> allowed_sources;
  // The service's own log file, copied too when it is not the source.
  std::string log_path;
  // "YYYYMMDDhhmmssmmm".
  std::string timestamp;
};

// The folder's path once it was created (copies may still have failed,
// each logged); none when the request was refused (logged).
std::optional<std::string> collect_traces(const trace_request_t& request, base::logger_t& log);

// The part of a path after its last "/", or the whole text without one.
std::string path_base_name(const std::string& path);

// The program's own files a request may name.
std::vector<std::string> own_trace_files();

}  // namespace app
