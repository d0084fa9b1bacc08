// Injected input per second on a private Xvfb: pointer moves and key
// strokes through our injector beside a bare XTestFakeMotionEvent loop on
// a connection of its own (each flushed per event, as the injector does).
#include <benchmark/benchmark.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <memory>

#include "channels/input/input_injector.h"
#include "platform/input/input_injector.h"
#include "platform/xvfb_test_util.h"

namespace {

platform::test::xvfb_server_t& server() {
  static platform::test::xvfb_server_t xvfb("1920x1080x24");
  return xvfb;
}

void input_pointer_moves_through_injector(benchmark::State& state) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return;
  }
  std::unique_ptr<platform::i_input_injector_t> platform = platform::make_x11_input_injector();
  app::input_injector_t injector(platform.get());
  std::int32_t x = 0;
  for (auto _ : state) {
    x = (x + 1) % 1900;
    injector.inject_pointer(x, 500, 0, 0, true);
  }
  // A round trip: the server has taken every event.
  benchmark::DoNotOptimize(platform->keycode_of('a'));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(input_pointer_moves_through_injector);

void input_key_strokes_through_injector(benchmark::State& state) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return;
  }
  std::unique_ptr<platform::i_input_injector_t> platform = platform::make_x11_input_injector();
  app::input_injector_t injector(platform.get());
  app::key_event_t event;
  event.key = 47;
  for (auto _ : state) {
    event.flags = 0;
    injector.inject_key_event(event);
    event.flags = app::key_event_t::flag_key_up;
    injector.inject_key_event(event);
  }
  benchmark::DoNotOptimize(platform->keycode_of('a'));
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(input_key_strokes_through_injector);

void input_bare_xtest_motion(benchmark::State& state) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  int x = 0;
  for (auto _ : state) {
    x = (x + 1) % 1900;
    XTestFakeMotionEvent(display, -1, x, 500, 0);
    XFlush(display);
  }
  XSync(display, False);
  XCloseDisplay(display);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(input_bare_xtest_motion);

}  // namespace
