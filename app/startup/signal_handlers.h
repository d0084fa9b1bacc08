#pragma once
// Signal handling of the windowed roles: children are reaped, a closed pipe
// is an ordinary write error, and a crash leaves its call stack in the log
// before the process dies of the signal (so a core dump still happens).
// The handlers call only async-signal-safe functions: no allocation, no
// log lock.

namespace app {

// `crash_log_fd` receives the crash report (the log file, opened for
// appending beforehand); -1 sends it to standard error. The descriptor
// must stay open for the life of the process.
void install_signal_handlers(int crash_log_fd);

// The descriptor for crash reports: `path` opened for appending (created
// owner-only when missing); -1 when it cannot be opened.
int open_crash_log(const char* path);

}  // namespace app
