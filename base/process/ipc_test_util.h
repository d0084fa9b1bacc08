#pragma once
// Helpers of the tests of named system objects and processes: names no
// other test run uses, removed again when the test ends, and children.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "base/process/named_object.h"
#include "base/process/shared_memory.h"

namespace base::test {

// "kvtest<pid>_<n>_<what>" under the prefix "kv".
inline system_object_name_t unique_object_name(const char* what) {
  static std::atomic<int> counter{0};
  const std::string name =
      "t" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)) + "_" + what;
  return system_object_name_t("kv", name.c_str());
}

// Removes the segment of the name when the scope ends.
class segment_cleanup_t {
 public:
  explicit segment_cleanup_t(const system_object_name_t& name) : name_(name) {}
  ~segment_cleanup_t() { shared_memory_t::unlink(name_); }
  segment_cleanup_t(const segment_cleanup_t&) = delete;
  segment_cleanup_t& operator=(const segment_cleanup_t&) = delete;

 private:
  system_object_name_t name_;
};

// The exit code of a child that exited; -1 when it did not exit normally.
inline int child_exit_code(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace base::test
