#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/uri_list.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

using clock_t_ = std::chrono::steady_clock;

// Bounds what another client can make us hold or wait for.
constexpr std::size_t max_read_size = 16u << 20;
constexpr int reply_wait_ms = 1000;
constexpr std::size_t max_transfers = 16;
constexpr auto transfer_lifetime = std::chrono::seconds(10);
constexpr std::size_t largest_chunk = 256u << 10;

struct atoms_t {
  Atom selection = None;
  Atom targets = None;
  Atom timestamp = None;
  Atom utf8 = None;
  Atom text_utf8 = None;
  Atom uri_list = None;
  Atom incr = None;
  Atom property = None;
};

atoms_t intern_atoms(Display* d, const std::string& selection) {
  atoms_t a;
  a.selection = XInternAtom(d, selection.c_str(), False);
  a.targets = XInternAtom(d, "TARGETS", False);
  a.timestamp = XInternAtom(d, "TIMESTAMP", False);
  a.utf8 = XInternAtom(d, "UTF8_STRING", False);
  a.text_utf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
  a.uri_list = XInternAtom(d, "text/uri-list", False);
  a.incr = XInternAtom(d, "INCR", False);
  a.property = XInternAtom(d, "KORVANE_SELECTION", False);
  return a;
}

// STRING is Latin-1: what it cannot hold reads as '?'.
std::string latin1_of_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++at;
      continue;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t value = 0;
    bool whole = length > 1 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      whole = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3F);
    }
    if (!whole) length = 1;
    if (whole && length == 2) value |= static_cast<std::uint32_t>(lead & 0x1F) << 6;
    out += whole && length == 2 && value >= 0x80 ? static_cast<char>(value) : '?';
    at += length;
  }
  return out;
}

std::string utf8_of_latin1(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

Window make_window(Display* d, long event_mask) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = event_mask;
  return XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWEventMask, &attributes);
}

// One large answer handed out in pieces while the requestor deletes them.
struct transfer_t {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  std::string data;
  std::size_t offset = 0;
  clock_t_::time_point deadline;
};

class x11_clipboard_t : public i_clipboard_t {
 public:
  x11_clipboard_t(x11::display_ptr_t owner, x11::display_ptr_t reader, const std::string& name,
                  int fixes_base)
      : owner_(owner.get()), reader_(std::move(reader)), fixes_base_(fixes_base) {
    atoms_ = intern_atoms(owner_, name);
    reader_atoms_ = intern_atoms(reader_.get(), name);
    window_ = make_window(owner_, PropertyChangeMask);
    reader_window_ = make_window(reader_.get(), PropertyChangeMask);
    XFixesSelectSelectionInput(owner_, window_, atoms_.selection,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    const long max_request = XMaxRequestSize(owner_) * 4 - 256;
    chunk_ = std::min(largest_chunk, static_cast<std::size_t>(std::max(1024L, max_request)));
    XSync(owner_, False);
    XSync(reader_.get(), False);
    loop_.start(std::move(owner), "clipboard", [this](Display* d) { return step(d); });
  }

  ~x11_clipboard_t() override { loop_.stop(); }

  std::uint64_t change_count() override { return changes_.load(); }

  clipboard_contents_t read() override {
    std::lock_guard<std::mutex> guard(read_lock_);
    Display* d = reader_.get();
    if (x11::connection_lost(d)) return {};
    const Window owner = XGetSelectionOwner(d, reader_atoms_.selection);
    if (owner == None) return {};
    if (owner == window_) {
      std::lock_guard<std::mutex> contents_guard(lock_);
      return contents_;
    }
    // One deadline for every target: an owner that never answers costs the
    // read one wait, not one per target.
    const auto deadline = clock_t_::now() + std::chrono::milliseconds(reply_wait_ms);
    clipboard_contents_t contents;
    if (std::optional<std::string> list = convert(reader_atoms_.uri_list, deadline)) {
      contents.files = parse_uri_list(*list);
    }
    if (contents.files.empty()) contents.text = convert(reader_atoms_.utf8, deadline);
    // Older owners offer Latin-1 text only.
    if (contents.files.empty() && !contents.text) {
      if (std::optional<std::string> text = convert(XA_STRING, deadline)) {
        contents.text = utf8_of_latin1(*text);
      }
    }
    return contents;
  }

  bool write(const clipboard_contents_t& contents) override {
    // Owners take the selection at a time of the server's, which they
    // give as TIMESTAMP; CurrentTime only when the server gave none.
    const Time taken = server_time();
    std::lock_guard<std::mutex> guard(lock_);
    if (x11::connection_lost(owner_)) return false;
    contents_ = contents;
    taken_ = taken;
    XSetSelectionOwner(owner_, atoms_.selection, window_, taken);
    if (XGetSelectionOwner(owner_, atoms_.selection) != window_) return false;
    // Our own take-over is counted here; its XFixes note is skipped.
    changes_.fetch_add(1);
    return true;
  }

 private:
  int step(Display* d) {
    if (d == nullptr) return -1;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle(d, event);
    }
    std::lock_guard<std::mutex> guard(lock_);
    const auto now = clock_t_::now();
    transfers_.remove_if([&](const transfer_t& t) { return t.deadline < now; });
    return transfers_.empty() ? 1000 : 100;
  }

  void handle(Display* d, XEvent& event) {
    if (event.type == fixes_base_ + XFixesSelectionNotify) {
      const auto& note = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (note.selection == atoms_.selection && note.owner != window_) changes_.fetch_add(1);
      return;
    }
    switch (event.type) {
      case SelectionRequest:
        answer(d, event.xselectionrequest);
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) continue_transfer(d, event.xproperty);
        break;
      default:
        break;
    }
  }

  void answer(Display* d, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients of the old protocol name no property.
    const Atom property = request.property == None ? request.target : request.property;
    std::shared_ptr<const std::function<void()>> paste;
    if (request.selection == atoms_.selection && request.owner == window_) {
      std::lock_guard<std::mutex> guard(lock_);
      if (request.target == atoms_.targets) {
        std::vector<Atom> targets = {atoms_.targets, atoms_.timestamp};
        if (contents_.text) {
          targets.insert(targets.end(), {atoms_.utf8, atoms_.text_utf8, XA_STRING});
        }
        if (!contents_.files.empty() || contents_.file_offer) targets.push_back(atoms_.uri_list);
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        reply.property = property;
      } else if (request.target == atoms_.timestamp) {
        const long time = static_cast<long>(taken_);
        XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
      } else if (request.target == atoms_.uri_list && contents_.file_offer) {
        XChangeProperty(d, request.requestor, property, atoms_.uri_list, 8, PropModeReplace,
                        nullptr, 0);
        reply.property = property;
        paste = contents_.file_offer;
      } else if (std::optional<std::string> data = offered(request.target)) {
        if (put(d, request.requestor, property, request.target, std::move(*data))) {
          reply.property = property;
        }
      }
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
    // Outside the lock: the paste may take its time.
    if (paste && *paste) (*paste)();
  }

  // Under lock_.
  std::optional<std::string> offered(Atom target) const {
    if ((target == atoms_.utf8 || target == atoms_.text_utf8) && contents_.text) {
      return *contents_.text;
    }
    if (target == XA_STRING && contents_.text) return latin1_of_utf8(*contents_.text);
    if (target == atoms_.uri_list && !contents_.files.empty()) {
      return format_uri_list(contents_.files);
    }
    return std::nullopt;
  }

  // Under lock_. Small answers go whole, large ones as INCR.
  bool put(Display* d, Window requestor, Atom property, Atom type, std::string data) {
    if (data.size() <= chunk_) {
      XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
      return true;
    }
    if (transfers_.size() >= max_transfers) return false;
    XSelectInput(d, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data.size());
    XChangeProperty(d, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(
        {requestor, property, type, std::move(data), 0, clock_t_::now() + transfer_lifetime});
    return true;
  }

  void continue_transfer(Display* d, const XPropertyEvent& event) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != event.window || it->property != event.atom) continue;
      const std::size_t n = std::min(chunk_, it->data.size() - it->offset);
      // The empty piece after the last one ends the transfer.
      XChangeProperty(d, it->requestor, it->property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                      static_cast<int>(n));
      XFlush(d);
      if (n == 0) {
        transfers_.erase(it);
      } else {
        it->offset += n;
        it->deadline = clock_t_::now() + transfer_lifetime;
      }
      return;
    }
  }

  // On the reader connection, under read_lock_. The answer must come by
  // `deadline`; the pieces of a large one each within the wait of their own.
  std::optional<std::string> convert(Atom target, clock_t_::time_point deadline) {
    if (clock_t_::now() >= deadline) return std::nullopt;
    Display* d = reader_.get();
    const Atom property = reader_atoms_.property;
    XDeleteProperty(d, reader_window_, property);
    XConvertSelection(d, reader_atoms_.selection, target, property, reader_window_, CurrentTime);
    XFlush(d);
    XEvent event;
    // A late answer to an earlier target is not this one's.
    const bool answered = wait_for(deadline, event, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == reader_window_ &&
             e.xselection.selection == reader_atoms_.selection && e.xselection.target == target;
    });
    if (!answered || event.xselection.property == None) return std::nullopt;
    Atom type = None;
    std::string data;
    if (!take_property(property, type, data)) return std::nullopt;
    if (type != reader_atoms_.incr) return data;
    // Deleting the INCR property asked for the first piece.
    std::string whole;
    for (;;) {
      const auto piece_deadline = clock_t_::now() + std::chrono::milliseconds(reply_wait_ms);
      if (!wait_for(piece_deadline, event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == reader_window_ &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
          })) {
        return std::nullopt;
      }
      if (!take_property(property, type, data)) return std::nullopt;
      if (data.empty()) return whole;
      if (whole.size() + data.size() > max_read_size) {
        XDeleteProperty(d, reader_window_, property);
        return std::nullopt;
      }
      whole += data;
    }
  }

  // A time of the server's: the one it stamps on a change of a property of
  // ours. CurrentTime when no note came.
  Time server_time() {
    std::lock_guard<std::mutex> guard(read_lock_);
    Display* d = reader_.get();
    if (x11::connection_lost(d)) return CurrentTime;
    const Atom property = reader_atoms_.property;
    XChangeProperty(d, reader_window_, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d);
    XEvent event;
    const auto deadline = clock_t_::now() + std::chrono::milliseconds(reply_wait_ms);
    if (!wait_for(deadline, event, [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == reader_window_ &&
                 e.xproperty.atom == property;
        })) {
      return CurrentTime;
    }
    return event.xproperty.time;
  }

  // Reads and deletes the property; false when it is missing or too large.
  bool take_property(Atom property, Atom& type, std::string& data) {
    Display* d = reader_.get();
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    x11::error_scope_t scope(d);
    const int rc = XGetWindowProperty(d, reader_window_, property, 0, max_read_size / 4, True,
                                      AnyPropertyType, &type, &format, &count, &after, &bytes);
    const bool ok = rc == Success && scope.error_after_reply() == 0 && type != None && after == 0;
    if (ok) {
      // Format 32 comes as longs, one per item.
      const std::size_t unit = format == 8 ? 1 : format == 16 ? 2 : sizeof(long);
      data.assign(reinterpret_cast<const char*>(bytes), count * unit);
    }
    if (bytes != nullptr) XFree(bytes);
    if (!ok && after != 0) XDeleteProperty(d, reader_window_, property);
    return ok;
  }

  template <class match_t>
  bool wait_for(clock_t_::time_point deadline, XEvent& event, match_t match) {
    Display* d = reader_.get();
    for (;;) {
      while (!x11::connection_lost(d) && XPending(d) > 0) {
        XNextEvent(d, &event);
        if (match(event)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_t_::now());
      if (left.count() <= 0 || x11::connection_lost(d)) return false;
      pollfd entry{ConnectionNumber(d), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left.count()));
      if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        x11::mark_connection_lost(d);
        return false;
      }
    }
  }

  Display* owner_;
  x11::display_ptr_t reader_;
  int fixes_base_;
  atoms_t atoms_;
  atoms_t reader_atoms_;
  Window window_ = None;
  Window reader_window_ = None;
  std::size_t chunk_ = largest_chunk;
  std::atomic<std::uint64_t> changes_{0};
  // Guards the contents and the transfers.
  std::mutex lock_;
  clipboard_contents_t contents_;
  // When we took the selection.
  Time taken_ = CurrentTime;
  std::list<transfer_t> transfers_;
  std::mutex read_lock_;
  // Last, so its thread ends before the members it uses.
  x11::event_loop_t loop_;
};

}  // namespace

std::unique_ptr<i_clipboard_t> make_x11_clipboard(const std::string& selection) {
  x11::display_ptr_t owner = x11::open_display();
  x11::display_ptr_t reader = x11::open_display();
  if (!owner || !reader) return nullptr;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XFixesQueryExtension(owner.get(), &event_base, &error_base) ||
      !XFixesQueryVersion(owner.get(), &major, &minor) || major < 1) {
    return nullptr;
  }
  return std::make_unique<x11_clipboard_t>(std::move(owner), std::move(reader), selection,
                                           event_base);
}

}  // namespace platform
