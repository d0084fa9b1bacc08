#pragma once
// The desktop clipboard as sessions use it: text and file lists, with a
// counter that moves whenever the contents change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct clipboard_contents_t {
  // UTF-8.
  std::optional<std::string> text;
  // Absolute paths of offered files.
  std::vector<std::string> files;
  // Files a session's peer offers: the board offers a file list, and a
  // program asking for it is the paste, which this is called for (on the
  // board's own thread); the program gets an empty list. Our own reads see
  // no files, so such an offer is never offered back.
  std::shared_ptr<const std::function<void()>> file_offer;
  bool operator==(const clipboard_contents_t&) const = default;
};

class i_clipboard_t {
 public:
  virtual ~i_clipboard_t() = default;
  // Grows with every change, ours or another program's.
  virtual std::uint64_t change_count() = 0;
  virtual clipboard_contents_t read() = 0;
  // Replaces the contents; false when the clipboard refuses.
  virtual bool write(const clipboard_contents_t& contents) = 0;
};

// The X selection of that name ("CLIPBOARD" is the desktop's clipboard; any
// other name is a private board of our own processes) on the server in
// DISPLAY. Written contents are served from a thread of the backend as
// UTF8_STRING and text/uri-list, large ones in increments; changes come from
// XFixes. Null without a server or XFixes.
std::unique_ptr<i_clipboard_t> make_x11_clipboard(const std::string& selection = "CLIPBOARD");

// A board in this process's memory alone, for a process without a desktop:
// what is written is what is read, each write counted as a change.
std::unique_ptr<i_clipboard_t> make_memory_clipboard();

}  // namespace platform
