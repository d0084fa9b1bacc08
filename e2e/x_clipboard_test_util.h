#pragma once
// The X clipboard ("CLIPBOARD") of a machine's server as another program
// on that desktop sees it: text read through a selection request, and text
// copied by taking the selection and answering the requests of whoever
// pastes, from a thread of the owner's own, until the owner ends or
// another program takes the selection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "e2e/x_screen_test_util.h"

namespace e2e {

// What the clipboard's owner answers for `target` (its bytes); none when
// nobody holds the selection, the owner refuses the target or no answer
// comes within `ms`.
inline std::optional<std::string> x_clipboard_convert(const std::string& display, int netns_fd,
                                                      const char* target_name, int ms = 1000) {
  x_own_window_t own(display, netns_fd);
  if (!own.screen().open()) return std::nullopt;
  Display* d = own.display();
  own.hold(XCreateSimpleWindow(d, own.screen().root(), 0, 0, 1, 1, 0, 0, 0));
  const Window window = own.window();
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom target = XInternAtom(d, target_name, False);
  const Atom into = XInternAtom(d, "KORVANE_E2E_PASTE", False);
  XConvertSelection(d, clipboard, target, into, window, CurrentTime);
  XFlush(d);
  std::optional<std::string> text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  XEvent event;
  for (;;) {
    if (XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) break;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (event.xselection.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, into, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &items, &left, &data) == Success) {
      if (type == target && format == 8) {
        text = data == nullptr ? std::string() : std::string(reinterpret_cast<char*>(data), items);
      }
      if (data != nullptr) XFree(data);
    }
  }
  return text;
}

// The clipboard's text as UTF-8; none when nobody holds the selection, the
// owner has no text, or no answer comes within `ms`.
inline std::optional<std::string> x_clipboard_text(const std::string& display, int netns_fd,
                                                   int ms = 1000) {
  return x_clipboard_convert(display, netns_fd, "UTF8_STRING", ms);
}

class x_clipboard_owner_t {
 public:
  // With `uri_list` set the owner offers that file list ("text/uri-list")
  // instead of a text.
  x_clipboard_owner_t(const std::string& display, int netns_fd, std::string text,
                      bool uri_list = false)
      : own_(display, netns_fd), text_(std::move(text)), uri_list_(uri_list) {
    if (!own_.screen().open()) return;
    Display* d = own_.display();
    own_.hold(XCreateSimpleWindow(d, own_.screen().root(), 0, 0, 1, 1, 0, 0, 0));
    clipboard_ = XInternAtom(d, "CLIPBOARD", False);
    XSetSelectionOwner(d, clipboard_, own_.window(), CurrentTime);
    XSync(d, False);
    if (XGetSelectionOwner(d, clipboard_) != own_.window()) return;
    owning_ = true;
    server_ = std::thread([this] { serve(); });
  }
  ~x_clipboard_owner_t() {
    stop_.store(true);
    if (server_.joinable()) server_.join();
  }
  x_clipboard_owner_t(const x_clipboard_owner_t&) = delete;
  x_clipboard_owner_t& operator=(const x_clipboard_owner_t&) = delete;

  bool owning() const { return owning_; }
  // How many requests for the text were answered.
  int served() const { return served_.load(); }

 private:
  void serve() {
    Display* d = own_.display();
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom files = XInternAtom(d, "text/uri-list", False);
    while (!stop_.load()) {
      if (XPending(d) == 0) {
        pollfd wait{ConnectionNumber(d), POLLIN, 0};
        ::poll(&wait, 1, 50);
        continue;
      }
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent answer{};
      answer.type = SelectionNotify;
      answer.display = d;
      answer.requestor = request.requestor;
      answer.selection = request.selection;
      answer.target = request.target;
      answer.time = request.time;
      answer.property = request.property != None ? request.property : request.target;
      if (request.target == targets) {
        const Atom offered[] = {targets, utf8, XA_STRING};
        const Atom offered_files[] = {targets, files};
        XChangeProperty(d, request.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list_ ? offered_files : offered),
                        uri_list_ ? 2 : 3);
      } else if (uri_list_ ? request.target == files
                           : (request.target == utf8 || request.target == XA_STRING)) {
        XChangeProperty(d, request.requestor, answer.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
        served_.fetch_add(1);
      } else {
        answer.property = None;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
      XFlush(d);
    }
  }

  x_own_window_t own_;
  std::string text_;
  const bool uri_list_;
  Atom clipboard_ = None;
  bool owning_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread server_;
};

}  // namespace e2e
