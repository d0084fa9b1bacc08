#pragma once
// A whiteboard board over a recording screen set, a hand-moved clock and
// queues of posted and delayed work that the test runs when it likes.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/overlays/whiteboard_board.h"

namespace ui::wb::test {

struct recorded_t {
  std::vector<std::string> ops;  // of the last frame
  int frames = 0;
  int closes = 0;
};

class recording_screens_t final : public i_screen_set_t {
 public:
  explicit recording_screens_t(std::shared_ptr<recorded_t> out) : out_(std::move(out)) {}
  void clear() override { out_->ops.clear(); }
  void show() override { ++out_->frames; }
  void close() override { ++out_->closes; }
  void draw_line(base::point_t a, base::point_t b, std::uint32_t, float) override {
    note("line", a, b);
  }
  void draw_rect(base::point_t a, base::point_t b, std::uint32_t) override { note("rect", a, b); }
  void fill_rect(base::point_t a, base::point_t b, std::uint32_t) override {
    note("fill_rect", a, b);
  }
  void draw_circle(base::point_t c, std::uint32_t, float r) override {
    note("circle", c, {static_cast<int>(r), 0});
  }
  void fill_circle(base::point_t c, std::uint32_t, float r) override {
    note("fill_circle", c, {static_cast<int>(r), 0});
  }
  void draw_arrow(base::point_t a, base::point_t b, std::uint32_t) override { note("arrow", a, b); }
  void fill_arrow(base::point_t a, base::point_t b, std::uint32_t) override {
    note("fill_arrow", a, b);
  }

 private:
  void note(const char* what, base::point_t a, base::point_t b) {
    out_->ops.push_back(std::string(what) + " " + std::to_string(a.x) + "," + std::to_string(a.y) +
                        " " + std::to_string(b.x) + "," + std::to_string(b.y));
  }
  std::shared_ptr<recorded_t> out_;
};

struct harness_t {
  std::uint64_t now = 1'000'000;
  std::deque<std::function<void()>> posted;
  struct delayed_t {
    std::uint64_t due;
    std::function<void()> work;
  };
  std::vector<delayed_t> delayed;
  std::shared_ptr<recorded_t> drawn = std::make_shared<recorded_t>();
  bool main = true;
  int sets_made = 0;
  std::vector<screen_info_t> screens{{{0, 0, 1440, 900}, 1.0, true}};
  std::optional<base::point_t> mouse;
  bool retina = true;
  int usage_reports = 0;

  board_env_t env() {
    board_env_t e;
    e.on_main = [this] { return main; };
    e.post = [this](std::function<void()> w) { posted.push_back(std::move(w)); };
    e.post_after = [this](std::uint64_t delay, std::function<void()> w) {
      delayed.push_back({now + delay, std::move(w)});
    };
    e.now_us = [this] { return now; };
    e.make_screens = [this]() -> std::unique_ptr<i_screen_set_t> {
      ++sets_made;
      return std::make_unique<recording_screens_t>(drawn);
    };
    e.screens = [this] { return screens; };
    e.mouse = [this] { return mouse; };
    e.retina = [this] { return retina; };
    e.report_usage = [this] { ++usage_reports; };
    return e;
  }
  // Moves the clock and runs the delayed work that fell due.
  void advance(std::uint64_t us) {
    now += us;
    for (bool ran = true; ran;) {
      ran = false;
      for (std::size_t i = 0; i < delayed.size(); ++i) {
        if (delayed[i].due <= now) {
          auto work = std::move(delayed[i].work);
          delayed.erase(delayed.begin() + static_cast<long>(i));
          work();
          ran = true;
          break;
        }
      }
    }
  }
  void run_posted() {
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }
};

}  // namespace ui::wb::test
