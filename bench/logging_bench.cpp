// The cost of one log line against its yardstick: a plain write(2) of the
// same bytes to the same file. Both run in one binary, so the ratio holds
// whatever the machine.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "base/logging/log_file.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace {

// One file for the whole run, in a fresh directory of its own that goes
// with the process (the file reaches tens of megabytes).
class bench_directory_t {
 public:
  bench_directory_t() {
    char pattern[] = "/tmp/korvane_log_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    path_ = directory_ + "/bench.log";
  }
  bench_directory_t(const bench_directory_t&) = delete;
  bench_directory_t& operator=(const bench_directory_t&) = delete;
  ~bench_directory_t() {
    if (directory_.empty()) return;
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

const std::string& log_path_for_bench() {
  static const bench_directory_t directory;
  return directory.path();
}

base::log_file_t& bench_log_file() {
  base::install_log_file(false);
  base::log_file_t& file = *base::installed_log_file();
  file.set_path(base::string_t(log_path_for_bench().c_str()));
  // Large enough that no trim falls into a measurement.
  file.set_max_size(0xF0000000u);
  return file;
}

void empty_the_file() {
  const int fd = ::open(log_path_for_bench().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (::ftruncate(fd, 0) != 0) std::perror("ftruncate");
    ::close(fd);
  }
}

void log_one(base::logger_t& logger) {
  logger.info("session %u: sent %d bytes to \"%s\"", 7u, 1234, "peer-host");
}

// The bytes one line takes in the file.
std::string sample_line() {
  bench_log_file();
  empty_the_file();
  base::logger_t logger("bench");
  log_one(logger);
  std::string text(4096, '\0');
  const int fd = ::open(log_path_for_bench().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "line\n";
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

void log_line(benchmark::State& state) {
  bench_log_file();
  empty_the_file();
  base::logger_t logger("bench");
  for (auto _ : state) log_one(logger);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_line);

// A line below the maximum level: what a disabled debug line costs.
void log_line_filtered(benchmark::State& state) {
  bench_log_file();
  base::logger_t logger("bench");
  for (auto _ : state) logger.debug("session %u: sent %d bytes", 7u, 1234);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_line_filtered);

void plain_write_of_the_same_bytes(benchmark::State& state) {
  const std::string line = sample_line();
  empty_the_file();
  const int fd = ::open(log_path_for_bench().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the file");
    return;
  }
  for (auto _ : state) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(line.size()) + " bytes a line");
}
BENCHMARK(plain_write_of_the_same_bytes);

}  // namespace
