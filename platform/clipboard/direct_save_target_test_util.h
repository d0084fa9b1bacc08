/*
 * Plays the drop target on a thread of its own, driven by the messages the drag's source sends. An
 * enter records the source window and its types, a position is answered with a status, a drop
 * writes the URI and asks for the selection, and the SelectionNotify that comes back ends the
 * exchange. The constructor sets the window up before the thread starts, and from then until the
 * destructor has joined it only that thread talks to the X server. Tests follow progress through
 * `seen`, which copies the record under the lock.
 */
#pragma once
// For tests: a drop target of another program on the test's X server. Its
// window takes XDND drags; one that speaks the direct-save exchange asks a
// drag offering "XdndDirectSave0" for the file: it reads the name the
// source suggests, writes back the URI `uri_for` gives for it, converts
// the selection and keeps the source's answer. One that does not speak it
// takes only drags offering "text/uri-list".

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::test {

// Check `ready` first: without a display no window and no thread exist, and `seen` stays at its
// defaults.
class direct_save_target_t {
 public:
  struct seen_t {
    int enters = 0;
    int accepted = 0;  // statuses sent that took the drag
    int refused = 0;   // statuses sent that refused it
    int drops = 0;
    std::string suggested;  // the name on the source's window at the drop
    std::string answer;     // the source's answer ("S", "E", ...)
    bool finished = false;  // XdndFinished sent
  };

  // `uri_for` runs on the target's thread, not the test's, so state it shares with the test needs
  // its own locking.
  direct_save_target_t(const std::string& display, int x, int y, int w, int h,
                       std::function<std::string(const std::string&)> uri_for, bool speaks = true)
      : uri_for_(std::move(uri_for)), speaks_(speaks) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    Display* d = display_;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), 0, 0, 0x336699);
    // No window manager places it: it stays where it was made.
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, window_, CWOverrideRedirect, &attributes);
    // Xlib takes format 32 data as an array of longs, which is the width of an Atom, even where a
    // long has 64 bits.
    const Atom version = 5;
    XChangeProperty(d, window_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XSelectInput(d, window_, PropertyChangeMask);
    XMapRaised(d, window_);
    // Waits until the server has handled the requests, so a drag started right after construction
    // finds the window.
    XSync(d, False);
    thread_ = std::thread([this] { run(); });
  }
  ~direct_save_target_t() {
    // The order matters: the thread uses the connection until it is joined, so closing comes last.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  direct_save_target_t(const direct_save_target_t&) = delete;
  direct_save_target_t& operator=(const direct_save_target_t&) = delete;

  bool ready() const { return display_ != nullptr; }
  seen_t seen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void run() {
    const int fd = ConnectionNumber(display_);
    while (!stop_) {
      // Events may already sit in Xlib's queue, read along with an earlier reply, and the socket
      // would not show them. The queue is therefore emptied before each poll.
      while (!stop_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      // The 20 ms limit is what lets an idle thread notice `stop_`.
      pollfd entry{fd, POLLIN, 0};
      ::poll(&entry, 1, 20);
    }
  }

  void send(Window to, const char* type, long l0, long l1, long l2, long l3, long l4) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = display_;
    message.xclient.window = to;
    message.xclient.message_type = atom(type);
    message.xclient.format = 32;
    message.xclient.data.l[0] = l0;
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    XSendEvent(display_, to, False, NoEventMask, &message);
    XFlush(display_);
  }

  // Reads at most 1024 units of 4 bytes, 4096 bytes, and leaves the property in place. A missing
  // property or one that is not 8-bit gives an empty string.
  std::string property_text(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &items, &left, &data) == Success &&
        data != nullptr) {
      if (format == 8) text.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
    }
    return text;
  }

  void handle(XEvent& event) {
    if (event.type == SelectionNotify) {
      std::string answer;
      // None means the source did not convert the selection; the answer then stays empty and the
      // drop is reported as failed.
      if (event.xselection.property != None) {
        answer = property_text(window_, event.xselection.property);
        XDeleteProperty(display_, window_, event.xselection.property);
      }
      // Only "S" reports success with a copy action; "E" or an empty answer sends 0 for both.
      send(source_, "XdndFinished", static_cast<long>(window_), answer == "S" ? 1 : 0,
           answer == "S" ? static_cast<long>(atom("XdndActionCopy")) : 0, 0, 0);
      std::lock_guard<std::mutex> hold(lock_);
      seen_.answer = answer;
      seen_.finished = true;
      return;
    }
    if (event.type != ClientMessage) return;
    const XClientMessageEvent& message = event.xclient;
    const Atom type = message.message_type;
    if (type == atom("XdndEnter")) {
      source_ = static_cast<Window>(message.data.l[0]);
      types_.clear();
      // Bit 0 says the source has more than three types and lists them on its window. Otherwise up
      // to three stand in the message itself, with 0 in unused places.
      if (message.data.l[1] & 1) {
        Atom list_type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, source_, atom("XdndTypeList"), 0, 64, False, XA_ATOM,
                               &list_type, &format, &items, &left, &data) == Success &&
            data != nullptr) {
          const auto* atoms = reinterpret_cast<const Atom*>(data);
          types_.assign(atoms, atoms + items);
          XFree(data);
        }
      } else {
        for (int i = 2; i < 5; ++i) {
          if (message.data.l[i] != 0) types_.push_back(static_cast<Atom>(message.data.l[i]));
        }
      }
      std::lock_guard<std::mutex> hold(lock_);
      ++seen_.enters;
    } else if (type == atom("XdndPosition")) {
      const bool take = offers(speaks_ ? "XdndDirectSave0" : "text/uri-list");
      // The two zeros in the middle are an empty rectangle, so the source goes on sending
      // positions as the pointer moves.
      send(source_, "XdndStatus", static_cast<long>(window_), take ? 1 : 0, 0, 0,
           take ? static_cast<long>(atom("XdndActionCopy")) : 0);
      std::lock_guard<std::mutex> hold(lock_);
      ++(take ? seen_.accepted : seen_.refused);
    } else if (type == atom("XdndDrop")) {
      const Time time = static_cast<Time>(message.data.l[2]);
      const Atom save = atom("XdndDirectSave0");
      // Must be read before the URI goes into this same property, or the suggested name is lost.
      const std::string suggested = property_text(source_, save);
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++seen_.drops;
        seen_.suggested = suggested;
      }
      if (!speaks_ || !offers("XdndDirectSave0")) {
        send(source_, "XdndFinished", static_cast<long>(window_), 0, 0, 0, 0);
        return;
      }
      const std::string uri = uri_for_(suggested);
      // Written before the conversion is asked for: the server handles one connection's requests
      // in order, so the URI is there when the source gets the request.
      XChangeProperty(display_, source_, save, atom("text/plain"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uri.data()),
                      static_cast<int>(uri.size()));
      XConvertSelection(display_, atom("XdndSelection"), save, atom("KV_DIRECT_SAVE_ANSWER"),
                        window_, time);
      XFlush(display_);
    }
  }

  bool offers(const char* name) {
    const Atom wanted = atom(name);
    for (const Atom each : types_) {
      if (each == wanted) return true;
    }
    return false;
  }

  std::function<std::string(const std::string&)> uri_for_;
  const bool speaks_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Window source_ = 0;
  // Types of the current drag, replaced at each enter; used by the thread alone, so without the
  // lock.
  std::vector<Atom> types_;
  mutable std::mutex lock_;
  seen_t seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace platform::test
