#pragma once
// For tests: starts a helper program (an X server, a sound daemon) that dies
// with the test process, so a test killed by its time-out leaves none behind.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform::test {

// Returns the child's pid, or -1. stderr (and stdout when `quiet_stdout`)
// go to /dev/null. Forked by hand because posix_spawn has no death signal;
// call it from the thread that outlives the child (the test's thread).
// Returns once the child has run `program` (or failed to): before that it
// still has the test process's signal handlers, so a signal meant for the
// program would run one of them instead.
inline pid_t start_child_dying_with_parent(const char* program, char* const argv[],
                                           char* const envp[], bool quiet_stdout) {
  const pid_t parent = ::getpid();
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int exec_pipe[2] = {-1, -1};
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) exec_pipe[0] = exec_pipe[1] = -1;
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
  if (exec_pipe[1] >= 0) ::close(exec_pipe[1]);
  if (exec_pipe[0] >= 0) {
    // The write end closes at the child's exec or exit: end of file then.
    char byte = 0;
    while (pid > 0 && ::read(exec_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(exec_pipe[0]);
  }
  return pid > 0 ? pid : -1;
}

}  // namespace platform::test
