#pragma once
// Trace collection (0x2e): the program's own log and trace files copied into
// a fresh "<dest>/Korvane_Traces_<local time>" folder that belongs to the
// user who asked. The service may run as root and the destination is the
// requester's, so nothing there is trusted: the folder is created
// exclusively, the files with O_EXCL|O_NOFOLLOW, and only a source that is
// one of the program's own files is read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/logger.h"
#include "fiber/fiber.h"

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

// What a trace_collector_t's work gave, posted to the fiber that built it.
class traces_collected_msg_t : public fiber::message_t<traces_collected_msg_t> {
 public:
  static constexpr const char msg_name[] = "traces_collected_msg_t";
  explicit traces_collected_msg_t(const void* from) : collector(from) {}
  const void* collector;
  std::optional<std::string> folder;
};

// Runs one collection (blocking file copies) on a thread of its own, so the
// scheduler thread goes on serving every link meanwhile, and posts what it
// gave to the fiber that built it. Destroying the collector drops the post
// and waits for the copies, which end with the files they read.
class trace_collector_t {
 public:
  using work_t = std::function<std::optional<std::string>()>;

  // On a fiber. A thread that cannot be had posts an empty folder (logged).
  trace_collector_t(work_t work, base::logger_t& log);
  ~trace_collector_t();
  trace_collector_t(const trace_collector_t&) = delete;
  trace_collector_t& operator=(const trace_collector_t&) = delete;

 private:
  struct slot_t;
  std::shared_ptr<slot_t> slot_;
  std::thread thread_;
};

// The part of a path after its last "/", or the whole text without one.
std::string path_base_name(const std::string& path);

// The program's own files a request may name.
std::vector<std::string> own_trace_files();

}  // namespace app
