#pragma once
// A stop asked of the backend (SIGTERM) while the desktop logs out and
// sessions run is the local user's to confirm: under the system-wide
// service the accept window waits for the other programs, else the user is
// warned. Confirmed, the sessions end for the logout and the backend stops;
// cancelled, the backend goes on. Any other stop goes ahead at once.

#include <functional>

namespace app {

class backend_termination_t {
 public:
  struct hooks_t {
    std::function<bool()> in_logout;  // empty: never
    std::function<void(bool global, std::function<void(bool quit)> answered)> ask_logout;
    std::function<bool()> has_sessions;
    std::function<bool()> global_service;
    std::function<void()> end_sessions_for_logout;
    std::function<void()> stop;
  };

  explicit backend_termination_t(hooks_t hooks) : hooks_(std::move(hooks)) {}

  // Main thread. A request while the question is open adds nothing.
  void request();
  bool asking() const { return asking_; }

 private:
  hooks_t hooks_;
  bool asking_ = false;
};

}  // namespace app
