/*
 * One background thread owns the VNC connection, while the calling thread starts it, stops it and
 * collects results. `start` launches `serve` and polls `state_` until the connection is up or has
 * failed; `serve` then pumps server messages, and the library's callback appends to `updates_` on
 * that same thread. A picture is copied on request between messages, so the caller never touches
 * the client's framebuffer. Atomics carry flags and progress, and `mutex_` guards the results and
 * the failure text.
 */
#include "e2e/vnc_viewer.h"

#include <rfb/rfbclient.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstring>

namespace e2e {

namespace {

std::int64_t now_us() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The clock counts the calling thread alone, so both readings have to be taken inside `serve`.
long long thread_cpu_us() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

char tag;  // the client-data key: its address, never its value

void finished_update(rfbClient* client) {
  auto* viewer = static_cast<vnc_viewer_t*>(rfbClientGetClientData(client, &tag));
  if (viewer == nullptr || client->frameBuffer == nullptr) return;
  viewer->on_update(client->frameBuffer, client->width, client->height, client->format.redShift,
                    client->format.greenShift, client->format.blueShift);
}

}  // namespace

bool vnc_viewer_t::start(const vnc_options_t& options, std::string& why) {
  // Joins an earlier thread first: assigning to a joinable `std::thread` would terminate the
  // process.
  stop();
  stopping_ = false;
  state_ = 0;
  thread_ = std::thread([this, options] { serve(options); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (state_ == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (state_ == 1) return true;
  std::lock_guard lock(mutex_);
  why = why_.empty() ? "the viewer did not connect in 15 s" : why_;
  return false;
}

void vnc_viewer_t::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void vnc_viewer_t::serve(vnc_options_t options) {
  // `setns` moves just the calling thread, so the test's thread keeps its namespace. It must come
  // before the connection, since a socket stays in the namespace it was created in.
  if (options.netns_fd >= 0 && ::setns(options.netns_fd, CLONE_NEWNET) != 0) {
    std::lock_guard lock(mutex_);
    why_ = "could not enter the viewer's namespace";
    state_ = -1;
    return;
  }
  rfbClient* client = rfbGetClient(8, 3, 4);
  if (client == nullptr) {
    state_ = -1;
    return;
  }
  rfbClientSetClientData(client, &tag, this);
  client->FinishedFrameBufferUpdate = finished_update;
  // The library frees this string at cleanup, so it gets a heap copy.
  client->serverHost = ::strdup(options.host.c_str());
  client->serverPort = options.port;
  client->appData.encodingsString = options.encodings.c_str();
  client->appData.qualityLevel = options.quality;
  client->appData.compressLevel = options.compress;
  client->appData.enableJPEG = TRUE;
  const long long cpu_start = thread_cpu_us();
  // On failure the library frees the client itself.
  if (!rfbInitClient(client, nullptr, nullptr)) {
    std::lock_guard lock(mutex_);
    why_ = "no VNC connection to " + options.host + ":" + std::to_string(options.port);
    state_ = -1;
    return;
  }
  state_ = 1;
  while (!stopping_) {
    // The wait is in microseconds: a quiet server delays a stop or picture request by 50 ms at
    // most.
    const int ready = WaitForMessage(client, 50000);
    if (ready < 0) break;
    if (ready > 0 && !HandleRFBServerMessage(client)) break;
    cpu_us_ = thread_cpu_us() - cpu_start;
    if (picture_wanted_ && client->frameBuffer != nullptr) {
      copy_picture(client->frameBuffer, client->width, client->height, client->format.redShift,
                   client->format.greenShift, client->format.blueShift);
    }
  }
  state_ = 2;
  // The text belongs to `options`, so the client lets go of it before cleanup.
  client->appData.encodingsString = nullptr;
  rfbClientCleanup(client);
}

void vnc_viewer_t::on_update(const std::uint8_t* frame, int, int, int red_shift, int green_shift,
                             int blue_shift) {
  // Taken before the lock, so a wait for `mutex_` does not shift the timestamp.
  const std::int64_t at = now_us();
  std::uint32_t word = 0;
  std::memcpy(&word, frame, 4);
  std::lock_guard lock(mutex_);
  // With shifts 0, 8 and 16, the word 0x00563412 becomes 0x123456.
  updates_.emplace_back(at, (word >> red_shift & 0xff) << 16 | (word >> green_shift & 0xff) << 8 |
                                (word >> blue_shift & 0xff));
}

void vnc_viewer_t::copy_picture(const std::uint8_t* frame, int width, int height, int red_shift,
                                int green_shift, int blue_shift) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
  picture_.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, frame + 4 * i, 4);
    picture_[3 * i] = static_cast<std::uint8_t>(word >> red_shift);
    picture_[3 * i + 1] = static_cast<std::uint8_t>(word >> green_shift);
    picture_[3 * i + 2] = static_cast<std::uint8_t>(word >> blue_shift);
  }
  // Cleared last and under the lock, so a waiting `picture` finds a complete copy.
  picture_wanted_ = false;
}

std::vector<std::pair<std::int64_t, std::uint32_t>> vnc_viewer_t::updates() {
  std::lock_guard lock(mutex_);
  return updates_;
}

std::vector<std::uint8_t> vnc_viewer_t::picture(int& width, int& height) {
  // The viewer's thread copies it between two messages.
  picture_wanted_ = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Gives up early once `serve` has ended; the result is then the previous copy, or empty if none
  // was made.
  while (picture_wanted_ && state_ == 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex_);
  width = width_;
  height = height_;
  return picture_;
}

}  // namespace e2e
