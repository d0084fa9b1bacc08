#pragma once
// Internal to the X11 backends: connections and protocol-error handling.

#include <X11/Xlib.h>

#include <memory>

namespace platform::x11 {

// Closing a connection that Xlib has given up on can block for good inside
// Xlib; such a connection only gives back its descriptor (a few kilobytes
// stay behind, once per lost server).
struct display_closer_t {
  void operator()(Display* display) const;
};
using display_ptr_t = std::unique_ptr<Display, display_closer_t>;

// A connection to the server in DISPLAY; null when DISPLAY is unset or the
// server does not answer. Xlib is made thread-safe first.
// A lost connection (the server ended) marks the connection lost instead of
// ending the process; every later call on it fails quietly.
display_ptr_t open_display();

// True once the connection has been lost.
bool connection_lost(Display* display);
// Marks it lost (its server closed the connection): no Xlib call follows.
void mark_connection_lost(Display* display);

// Xlib reports protocol errors through one process-wide handler whose
// default ends the process. Ours records the error against its connection
// and request instead; a scope asks for the errors of the requests it sent.
// Scopes on different connections do not meet.
class error_scope_t {
 public:
  explicit error_scope_t(Display* display);
  ~error_scope_t();
  error_scope_t(const error_scope_t&) = delete;
  error_scope_t& operator=(const error_scope_t&) = delete;

  // Waits for the server's answers; the first error code of a request sent
  // in this scope, 0 when none.
  int error();
  // The same without the round trip, for a scope whose last request had a
  // reply (the server answers in order, so every error is in by then).
  int error_after_reply();
  // Forgets the errors so far.
  void clear();

 private:
  int recorded_error();

  Display* display_;
  unsigned long first_serial_;
  // NextRequest when error_after_reply ran: nothing sent since needs a sync.
  unsigned long replied_at_ = 0;
};

}  // namespace platform::x11
