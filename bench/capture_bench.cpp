// Screen capture at 1920x1080 on a private Xvfb: a frame with 1 % of its
// area changed and a frame changed whole, beside the yardsticks of one
// XShmGetImage of the whole screen and a memcpy of 8 MB.
#include <benchmark/benchmark.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
// clang-format on

#include <cstring>
#include <memory>
#include <vector>

#include "platform/capture/capture_test_util.h"
#include "platform/capture/screen_capture.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

platform::test::xvfb_server_t& server() {
  static platform::test::xvfb_server_t xvfb("1920x1080x24");
  return xvfb;
}

// Draws a rectangle and waits for the frame that shows it; one frame per round.
void capture_rounds(benchmark::State& state, int w, int h) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return;
  }
  platform::test::x_client_t client;
  platform::test::recording_capture_sink_t sink;
  platform::capture_options_t options;
  // The 60 Hz ceiling would measure the ceiling; the grab is what counts.
  options.max_rate = 100000;
  options.with_cursor = false;
  auto capture = platform::x11_screen_capture().start(options, sink);
  if (!capture || !sink.next_frame_after(0)) {
    state.SkipWithError("no capture");
    return;
  }
  std::uint64_t seen = 0;
  unsigned long colour = 0x010203;
  std::int64_t dirty_area = 0;
  for (auto _ : state) {
    colour = colour * 3 + 0x101010;
    seen = sink.frame_count_locked();
    client.fill(0, 0, w, h, colour & 0xffffff);
    // The damage of one fill may arrive in more than one frame.
    const std::int64_t want = std::int64_t{w} * h;
    std::int64_t got = 0;
    for (int round = 0; round < 16 && got < want; ++round) {
      auto frame = sink.next_frame_after(seen);
      if (!frame) break;
      seen = frame->sequence;
      for (const platform::rect_t& r : frame->dirty) got += r.area();
    }
    dirty_area += got;
  }
  state.counters["dirty_px_per_frame"] = benchmark::Counter(
      static_cast<double>(dirty_area) / std::max<std::int64_t>(1, state.iterations()));
}

void capture_dirty_1_percent(benchmark::State& state) { capture_rounds(state, 192, 108); }
void capture_full_change(benchmark::State& state) { capture_rounds(state, 1920, 1080); }

void xshm_get_image_whole_screen(benchmark::State& state) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return;
  }
  Display* d = XOpenDisplay(nullptr);
  const int screen = DefaultScreen(d);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                  nullptr, &segment, 1920, 1080);
  segment.shmid =
      shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * 1080, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(d, &segment);
  XSync(d, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  for (auto _ : state) {
    XShmGetImage(d, DefaultRootWindow(d), image, 0, 0, AllPlanes);
    benchmark::DoNotOptimize(image->data[0]);
  }
  XShmDetach(d, &segment);
  XDestroyImage(image);
  shmdt(segment.shmaddr);
  XCloseDisplay(d);
}

// What the drawing client alone costs in the capture rounds above.
void client_fill_whole_screen(benchmark::State& state) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return;
  }
  platform::test::x_client_t client;
  unsigned long colour = 0x010203;
  for (auto _ : state) {
    colour = colour * 3 + 0x101010;
    client.fill(0, 0, 1920, 1080, colour & 0xffffff);
  }
}

void memcpy_8_mb(benchmark::State& state) {
  constexpr std::size_t size = 8u << 20;
  std::vector<char> from(size, 1);
  std::vector<char> to(size, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(capture_dirty_1_percent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(capture_full_change)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(xshm_get_image_whole_screen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(client_fill_whole_screen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memcpy_8_mb)->Unit(benchmark::kMillisecond)->UseRealTime();
