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

std::mutex errors_lock;
// Only errors of open scopes are kept, so the list stays short.
std::vector<recorded_error_t> errors;
std::vector<Display*> watched;

int record_error(Display* display, XErrorEvent* event) {
  std::lock_guard<std::mutex> guard(errors_lock);
  for (Display* d : watched) {
    if (d == display) {
      if (errors.size() < 256) errors.push_back({display, event->serial, event->error_code});
      break;
    }
  }
  return 0;
}

std::vector<Display*> lost;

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
  std::erase_if(errors, [&](const recorded_error_t& e) {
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
    std::lock_guard<std::mutex> guard(errors_lock);
    std::erase(lost, display);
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
  std::lock_guard<std::mutex> guard(errors_lock);
  if (std::find(lost.begin(), lost.end(), display) == lost.end()) lost.push_back(display);
}

bool connection_lost(Display* display) {
  std::lock_guard<std::mutex> guard(errors_lock);
  for (Display* d : lost) {
    if (d == display) return true;
  }
  return false;
}

error_scope_t::error_scope_t(Display* display) : display_(display) {
  install_handler();
  first_serial_ = NextRequest(display);
  std::lock_guard<std::mutex> guard(errors_lock);
  watched.push_back(display);
}

error_scope_t::~error_scope_t() {
  // Answers still due arrive while the connection is watched.
  if (NextRequest(display_) != replied_at_ && !connection_lost(display_)) XSync(display_, False);
  std::lock_guard<std::mutex> guard(errors_lock);
  forget(display_, first_serial_);
  for (auto it = watched.begin(); it != watched.end(); ++it) {
    if (*it == display_) {
      watched.erase(it);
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
  std::lock_guard<std::mutex> guard(errors_lock);
  for (const recorded_error_t& e : errors) {
    if (e.display == display_ && e.serial >= first_serial_) return e.code;
  }
  return 0;
}

void error_scope_t::clear() {
  XSync(display_, False);
  std::lock_guard<std::mutex> guard(errors_lock);
  forget(display_, first_serial_);
  first_serial_ = NextRequest(display_);
}

}  // namespace platform::x11
