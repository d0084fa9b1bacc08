#pragma once
// What the support-queue process tests share: the custom-build block that
// names the support queue's settings, the permitted ids the service wrote,
// and the lines a frontend process printed.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace app::test {

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}

// A custom-build block of one "custom_overrides" section.
inline std::string custom_block(const std::string& overrides) {
  std::string block;
  put_u32(block, 0);
  put_u32(block, 1);
  const std::string name = "custom_overrides";
  put_u32(block, static_cast<std::uint32_t>(name.size()));
  block += name;
  put_u32(block, static_cast<std::uint32_t>(overrides.size()));
  block += overrides;
  return block;
}

// The setting the admission reads, as the service below `root` wrote it
// (empty until then).
inline std::string permitted_setting(const std::filesystem::path& root) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    if (entry.path().filename() != "service.conf") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "tq.tqnet.accept_session_request_ids=";
      if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
  }
  return "";
}

inline bool setting_becomes(const std::filesystem::path& root, const std::string& wanted) {
  for (int i = 0; i < 500; ++i) {
    if (permitted_setting(root) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A process's standard output into a file, and its standard input from a
// pipe the test writes lines to.
class process_console_t {
 public:
  explicit process_console_t(const std::filesystem::path& file) : path_(file) {
    out_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      in_ = ends[0];
      writer_ = ends[1];
    }
  }
  ~process_console_t() {
    for (const int fd : {out_, in_, writer_})
      if (fd >= 0) ::close(fd);
  }
  process_console_t(const process_console_t&) = delete;
  process_console_t& operator=(const process_console_t&) = delete;

  int input() const { return in_; }
  int output() const { return out_; }
  bool say(const std::string& line) {
    const std::string text = line + "\n";
    return writer_ >= 0 &&
           ::write(writer_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Waits (bounded) for a line beginning with `start`; the whole line, or
  // empty when none came within `ms`.
  std::string line_starting(const std::string& start, int ms = 20000) const {
    for (int waited = 0; waited <= ms; waited += 20) {
      std::istringstream lines(text());
      std::string line;
      while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

 private:
  std::filesystem::path path_;
  int out_ = -1;
  int in_ = -1;
  int writer_ = -1;
};

}  // namespace app::test
