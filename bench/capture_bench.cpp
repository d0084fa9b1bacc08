// Screen capture at 1920x1080 on a private Xvfb: a frame with 1 % of its
// area changed, a frame changed whole, one changed whole and in a small
// rectangle after it (processor time per frame), beside the yardsticks of one
// XShmGetImage of the whole screen and a memcpy of 8 MB.
#include <benchmark/benchmark.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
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

// A capture of the private server at `max_rate` frames a second into
// `sink`, its first frame in; none, and the benchmark skipped, without one.
std::unique_ptr<platform::i_screen_capture_t> started_capture(
    benchmark::State& state, platform::test::recording_capture_sink_t& sink, int max_rate) {
  if (!server().running()) {
    state.SkipWithError(server().problem().c_str());
    return nullptr;
  }
  platform::capture_options_t options;
  options.max_rate = max_rate;
  options.with_cursor = false;
  auto capture = platform::x11_screen_capture().start(options, sink);
  if (!capture || !sink.next_frame_after(0)) {
    state.SkipWithError("no capture");
    return nullptr;
  }
  return capture;
}

// Draws a rectangle and waits for the frame that shows it; one frame per round.
void capture_rounds(benchmark::State& state, int w, int h) {
  platform::test::recording_capture_sink_t sink;
  // The 60 Hz ceiling would measure the ceiling; the grab is what counts.
  const auto capture = started_capture(state, sink, 100000);
  if (!capture) return;
  platform::test::x_client_t client;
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

// A whole-screen change and then a small one before the next frame, as a
// program draws a picture and then its cursor or a marker: the frame's
// dirty list holds both. Counts the process's processor time per frame,
// which is the capture thread's (the drawing client only waits on the
// server).
void capture_full_change_then_small(benchmark::State& state) {
  platform::test::recording_capture_sink_t sink;
  const auto capture = started_capture(state, sink, 30);
  if (!capture) return;
  platform::test::x_client_t client;
  const auto cpu_ms = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
  };
  unsigned long colour = 0x010203;
  double cpu = 0;
  std::int64_t frames = 0;
  std::int64_t two_rects = 0;
  for (auto _ : state) {
    colour = colour * 3 + 0x101010;
    const std::uint64_t seen = sink.frame_count_locked();
    const double before = cpu_ms();
    client.fill(0, 0, 1920, 1080, colour & 0xffffff);
    // Long enough for the capture to take the first damage on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    client.fill(100, 100, 32, 32, ~colour & 0xffffff);
    std::int64_t got = 0;
    std::uint64_t last = seen;
    for (int round = 0; round < 16 && got < 1920 * 1080; ++round) {
      auto frame = sink.next_frame_after(last);
      if (!frame) break;
      last = frame->sequence;
      two_rects += frame->dirty.size() > 1 ? 1 : 0;
      for (const platform::rect_t& r : frame->dirty) got += r.area();
      ++frames;
    }
    cpu += cpu_ms() - before;
    sink.drop_frames();
  }
  state.counters["cpu_ms_per_frame"] = cpu / static_cast<double>(std::max<std::int64_t>(1, frames));
  state.counters["frames_of_two_rects"] =
      static_cast<double>(two_rects) / static_cast<double>(std::max<std::int64_t>(1, frames));
}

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
BENCHMARK(capture_full_change_then_small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(xshm_get_image_whole_screen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(client_fill_whole_screen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memcpy_8_mb)->Unit(benchmark::kMillisecond)->UseRealTime();
