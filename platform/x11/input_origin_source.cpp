#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/input/input_origin.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/xi_devices.h"

namespace platform {

namespace {

// Server times wrap after 49 days: compared by their difference.
bool not_before(std::uint32_t time, std::uint32_t than) {
  return static_cast<std::int32_t>(time - than) >= 0;
}

class x11_input_origin_t : public i_input_origin_t {
 public:
  x11_input_origin_t(x11::display_ptr_t display, int opcode) : opcode_(opcode) {
    Display* d = display.get();
    xtest_ = x11::xtest_devices(d);
    x11::select_raw_events(
        d, {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease});
    loop_.start(std::move(display), "input_origin", [this](Display* d) { return step(d); });
  }
  ~x11_input_origin_t() override { loop_.stop(); }

  std::optional<bool> injected_at(std::uint32_t server_time,
                                  std::chrono::milliseconds wait) override {
    std::unique_lock<std::mutex> guard(lock_);
    const auto reported = [&] { return gone_ || (count_ > 0 && not_before(latest_, server_time)); };
    cond_.wait_for(guard, wait, reported);
    // The newest action at or before that time: a click's release may be
    // stamped a millisecond after the toolkit's own event.
    std::optional<bool> found;
    std::optional<std::uint32_t> best;
    const std::size_t kept = count_ < seen_.size() ? count_ : seen_.size();
    for (std::size_t i = 0; i < kept; ++i) {
      const seen_t& seen = seen_[i];
      if (!not_before(server_time, seen.time)) continue;
      if (!best || not_before(seen.time, *best)) {
        best = seen.time;
        found = seen.injected;
      }
    }
    return found;
  }

 private:
  struct seen_t {
    std::uint32_t time = 0;
    bool injected = false;
  };

  int step(Display* d) {
    if (d == nullptr) {
      std::lock_guard<std::mutex> guard(lock_);
      gone_ = true;
      cond_.notify_all();
      return -1;
    }
    x11::take_raw_events(d, opcode_, xtest_, [this](const XIRawEvent& raw, bool injected) {
      std::lock_guard<std::mutex> guard(lock_);
      seen_[count_ % seen_.size()] = {static_cast<std::uint32_t>(raw.time), injected};
      latest_ = static_cast<std::uint32_t>(raw.time);
      ++count_;
      cond_.notify_all();
    });
    return 1000;
  }

  int opcode_;
  std::set<int> xtest_;  // the loop's thread only
  std::mutex lock_;
  std::condition_variable cond_;
  std::array<seen_t, 64> seen_{};
  std::size_t count_ = 0;
  std::uint32_t latest_ = 0;
  bool gone_ = false;
  x11::event_loop_t loop_;
};

}  // namespace

std::unique_ptr<i_input_origin_t> make_x11_input_origin() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  int opcode = 0;
  if (!x11::xi2_opcode(display.get(), opcode)) return nullptr;
  return std::make_unique<x11_input_origin_t>(std::move(display), opcode);
}

}  // namespace platform
