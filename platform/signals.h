#pragma once
// Process signals handed to ordinary code. The handler itself only writes
// the signal's number into a pipe; a forwarding thread ("signals") reads it
// and calls the callback there, where anything may be done.

namespace platform {

using signal_callback_t = void (*)(int signal);

// Installs the forwarding handler for `signal` (replacing any earlier one)
// and routes it to `callback`. False when the signal cannot be caught or
// the pipe or thread cannot be made.
bool forward_signal(int signal, signal_callback_t callback);

}  // namespace platform
