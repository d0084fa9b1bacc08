#pragma once
// What a screen renderer needs of the application around it: the thread
// the view's pointer belongs to (the main thread) and the local display's
// scale. `main_queue_renderer_app_t` answers both from the process's main
// queue and the sharpest screen's resolution.

#include <functional>
#include <utility>

#include "platform/main_queue.h"

namespace imaging {

struct display_scale_t {
  float x = 1;
  float y = 1;
};

class i_renderer_app_t {
 public:
  virtual ~i_renderer_app_t() = default;
  virtual bool on_main_thread() = 0;
  // Runs `work` on the main thread after the work posted before it.
  virtual void post_to_main(std::function<void()> work) = 0;
  // Dots per inch of the local display divided by 96, per axis.
  virtual display_scale_t local_display_scale() = 0;
};

class main_queue_renderer_app_t final : public i_renderer_app_t {
 public:
  // `local_scale` empty: the sharpest screen's resolution.
  explicit main_queue_renderer_app_t(platform::main_queue_t& queue = platform::main_queue(),
                                     std::function<display_scale_t()> local_scale = {});
  bool on_main_thread() override { return queue_.is_queue_thread(); }
  void post_to_main(std::function<void()> work) override { queue_.post(std::move(work)); }
  display_scale_t local_display_scale() override;

 private:
  platform::main_queue_t& queue_;
  std::function<display_scale_t()> local_scale_;
};

}  // namespace imaging
