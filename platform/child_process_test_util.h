#pragma once
// For tests: starts a helper program (an X server, a sound daemon) that dies
// with the test process, so a test killed by its time-out leaves none behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform::test {

// Returns the child's pid, or -1. stderr (and stdout when `quiet_stdout`)
// go to /dev/null. Forked by hand because posix_spawn has no death signal;
// call it from the thread that outlives the child (the test's thread).
inline pid_t start_child_dying_with_parent(const char* program, char* const argv[],
                                           char* const envp[], bool quiet_stdout) {
  const pid_t parent = ::getpid();
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (null_fd >= 0) {
      ::dup2(null_fd, 2);
      if (quiet_stdout) ::dup2(null_fd, 1);
    }
    ::execve(program, argv, envp);
    ::_exit(127);
  }
  if (null_fd >= 0) ::close(null_fd);
  return pid > 0 ? pid : -1;
}

}  // namespace platform::test
