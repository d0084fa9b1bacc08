#pragma once
// A link or file handed from a second start of the program to the frontend
// that already shows its windows. The frontend listens on a socket file in
// its user's object directory (owner-only), named after the service's IPC
// prefix; a second process connects, makes sure from the kernel that the
// listener runs as its own user, writes the text and a line end, and reads
// one byte back once it was taken. The listener only takes texts from its
// own user (SO_PEERCRED), at most 4 KiB, within a bounded wait.

#include <chrono>
#include <optional>
#include <string>

namespace app {

// The socket file of this user's frontend; empty when there is no object
// directory to put it in.
std::string open_handoff_path();

// The texts a second process hands over: links ("scheme://...") and
// connection files. A plain address typed after "--frontend" is none.
bool is_handed_text(const std::string& argument);
// A recording "--play" hands over: an absolute path ending in ".korvane".
bool is_handed_recording(const std::string& text);

class open_handoff_listener_t {
 public:
  static constexpr std::size_t max_text = 4096;
  static constexpr std::chrono::milliseconds read_limit{1000};

  explicit open_handoff_listener_t(std::string path = open_handoff_path());
  ~open_handoff_listener_t();
  open_handoff_listener_t(const open_handoff_listener_t&) = delete;
  open_handoff_listener_t& operator=(const open_handoff_listener_t&) = delete;

  // False (with the reason in `problem`) when another frontend listens or
  // the file cannot be made.
  bool listen(std::string& problem);
  // The listening descriptor, for the loop to watch; -1 before listen.
  int fd() const { return fd_; }
  // One waiting request, read and answered: its text, none when nobody
  // waits or the request was refused (another user, too long, too slow).
  std::optional<std::string> take();

 private:
  std::string path_;
  int fd_ = -1;
};

// The second process's side: true when the running frontend took `text`
// within `limit`; false when none listens or it did not answer.
bool hand_over_open_text(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(3000),
                         const std::string& path = open_handoff_path());

}  // namespace app
