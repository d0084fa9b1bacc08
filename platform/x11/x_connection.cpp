#include "platform/x11/x_connection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::x11 {

namespace {

struct recorded_error_t {
  Display* display;
  unsigned long serial;
  int code;
};

// What Xlib's handlers record, over every connection of the process.
struct error_records_t {
  std::mutex lock;
  // Only errors of open scopes are kept, so the list stays short.
  std::vector<recorded_error_t> errors;
  std::vector<Display*> watched;
  std::vector<Display*> lost;
};

// Never destroyed: a capture thread may still meet its server's end (and
// record it) while the process exits.
error_records_t& records() {
  static error_records_t* const made = new error_records_t();
  return *made;
}

int record_error(Display* display, XErrorEvent* event) {
  error_records_t& r = records();
  std::lock_guard<std::mutex> guard(r.lock);
  for (Display* d : r.watched) {
    if (d == display) {
      if (r.errors.size() < 256) r.errors.push_back({display, event->serial, event->error_code});
      break;
    }
  }
  return 0;
}

// Runs before the exit handler; returning lets the exit handler decide.
int ignore_io_error(Display*) { return 0; }

void mark_lost(Display* display, void*) { mark_connection_lost(display); }

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(record_error);
    XSetIOErrorHandler(ignore_io_error);
  });
}

void forget(Display* display, unsigned long from_serial) {
  std::erase_if(records().errors, [&](const recorded_error_t& e) {
    return e.display == display && e.serial >= from_serial;
  });
}

}  // namespace

display_ptr_t open_display() {
  install_handler();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> guard(records().lock);
    std::erase(records().lost, display);
  }
  XSetIOErrorExitHandler(display, mark_lost, nullptr);
  return display_ptr_t(display);
}

void display_closer_t::operator()(Display* display) const {
  if (connection_lost(display)) {
    ::close(ConnectionNumber(display));
    return;
  }
  XCloseDisplay(display);
}

void mark_connection_lost(Display* display) {
  error_records_t& r = records();
  std::lock_guard<std::mutex> guard(r.lock);
  if (std::find(r.lost.begin(), r.lost.end(), display) == r.lost.end()) r.lost.push_back(display);
}

bool connection_lost(Display* display) {
  std::lock_guard<std::mutex> guard(records().lock);
  for (Display* d : records().lost) {
    if (d == display) return true;
  }
  return false;
}

error_scope_t::error_scope_t(Display* display) : display_(display) {
  install_handler();
  first_serial_ = NextRequest(display);
  std::lock_guard<std::mutex> guard(records().lock);
  records().watched.push_back(display);
}

error_scope_t::~error_scope_t() {
  // Answers still due arrive while the connection is watched.
  if (NextRequest(display_) != replied_at_ && !connection_lost(display_)) XSync(display_, False);
  std::lock_guard<std::mutex> guard(records().lock);
  forget(display_, first_serial_);
  for (auto it = records().watched.begin(); it != records().watched.end(); ++it) {
    if (*it == display_) {
      records().watched.erase(it);
      break;
    }
  }
}

int error_scope_t::error() {
  XSync(display_, False);
  return recorded_error();
}

int error_scope_t::error_after_reply() {
  replied_at_ = NextRequest(display_);
  return recorded_error();
}

int error_scope_t::recorded_error() {
  std::lock_guard<std::mutex> guard(records().lock);
  for (const recorded_error_t& e : records().errors) {
    if (e.display == display_ && e.serial >= first_serial_) return e.code;
  }
  return 0;
}

void error_scope_t::clear() {
  XSync(display_, False);
  std::lock_guard<std::mutex> guard(records().lock);
  forget(display_, first_serial_);
  first_serial_ = NextRequest(display_);
}

}  // namespace platform::x11
