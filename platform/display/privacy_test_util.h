#pragma once
// A screen blanker that counts what it is asked to do.

#include <atomic>

#include "platform/display/privacy.h"

namespace platform::test {

class counting_blanker_t : public i_screen_blanker_t {
 public:
  bool blank() override {
    ++blanks;
    if (!displays_found) return false;
    blanked = true;
    return true;
  }
  void reblank() override { ++reblanks; }
  void restore() override {
    ++restores;
    blanked = false;
  }

  // False: the displays cannot be listed.
  bool displays_found = true;
  std::atomic<bool> blanked{false};
  std::atomic<int> blanks{0};
  std::atomic<int> reblanks{0};
  std::atomic<int> restores{0};
};

}  // namespace platform::test
