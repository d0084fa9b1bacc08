#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard/direct_save.h"
#include "platform/x11/x_connection.h"

namespace platform {
namespace {

class x11_direct_save_source_t : public direct_save_source_t {
 public:
  explicit x11_direct_save_source_t(x11::display_ptr_t display) : display_(std::move(display)) {
    Display* d = display_.get();
    selection_ = XInternAtom(d, "XdndSelection", False);
    property_ = XInternAtom(d, direct_save_type, False);
    // Names are UTF-8; without the charset a target would read Latin-1.
    text_ = XInternAtom(d, "text/plain;charset=utf-8", False);
  }
  ~x11_direct_save_source_t() override { withdraw(); }

  bool offer(std::string_view name) override {
    Display* d = display_.get();
    if (x11::connection_lost(d)) return false;
    const Window owner = XGetSelectionOwner(d, selection_);
    if (owner == None) return false;
    x11::error_scope_t scope(d);
    XChangeProperty(d, owner, property_, text_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    if (scope.error() != 0) return false;
    window_ = owner;
    return true;
  }

  std::optional<std::string> answer() override {
    Display* d = display_.get();
    if (window_ == None || x11::connection_lost(d)) return std::nullopt;
    x11::error_scope_t scope(d);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // One byte past the limit tells a longer value from one at the limit.
    const long words = static_cast<long>(direct_save_uri_limit / 4 + 1);
    const int status = XGetWindowProperty(d, window_, property_, 0, words, False, AnyPropertyType,
                                          &type, &format, &items, &left, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (status != Success || scope.error_after_reply() != 0 || data == nullptr || format != 8 ||
        left != 0 || items > direct_save_uri_limit)
      return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data), items);
  }

  void withdraw() override {
    Display* d = display_.get();
    if (window_ == None || x11::connection_lost(d)) return;
    x11::error_scope_t scope(d);
    XDeleteProperty(d, window_, property_);
    scope.error();
    window_ = None;
  }

 private:
  x11::display_ptr_t display_;
  Atom selection_ = None;
  Atom property_ = None;
  Atom text_ = None;
  Window window_ = None;
};

}  // namespace

std::unique_ptr<direct_save_source_t> make_x11_direct_save_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_direct_save_source_t>(std::move(display));
}

}  // namespace platform
