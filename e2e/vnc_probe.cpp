// The yardstick's viewer for the workload figures: a headless VNC client
// that reports every finished update as B's frontend reports a present
// ("presented <monotonic us> <rrggbb>", the pixel at the top-left corner)
// and writes its picture as PNG on SIGUSR1, so the two-machine test measures
// x11vnc through the same harness as its own session.
//
//   korvane_vnc_probe HOST:PORT ENCODINGS QUALITY COMPRESS DUMP_PATH
//
// QUALITY 0..9 asks for JPEG at that level; -1 keeps the encodings lossless.

#include <png.h>
#include <poll.h>
#include <rfb/rfbclient.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct probe_t {
  std::string dump_path;
};

// The tag under which the client keeps its probe.
const int probe_tag = 0;

probe_t& probe_of(rfbClient* client) {
  return *static_cast<probe_t*>(rfbClientGetClientData(client, const_cast<int*>(&probe_tag)));
}

std::uint32_t rgb_at(const rfbClient* client, int x, int y) {
  const rfbPixelFormat& f = client->format;
  const std::uint8_t* p =
      client->frameBuffer + (static_cast<std::size_t>(y) * client->width + x) * 4;
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 |
                          static_cast<std::uint32_t>(p[3]) << 24;
  auto channel = [&](int shift, int max) {
    return static_cast<std::uint32_t>(((v >> shift) & max) * 255 / (max > 0 ? max : 1));
  };
  return channel(f.redShift, f.redMax) << 16 | channel(f.greenShift, f.greenMax) << 8 |
         channel(f.blueShift, f.blueMax);
}

void finished_update(rfbClient* client) {
  if (client->frameBuffer == nullptr || client->width <= 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  std::printf("presented %lld %06x\n", us, rgb_at(client, 0, 0));
  std::fflush(stdout);
}

// Written beside the path and renamed, so a reader never sees half a file.
void dump(rfbClient* client) {
  if (client->frameBuffer == nullptr || client->width <= 0 || client->height <= 0) return;
  const std::string& path = probe_of(client).dump_path;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(client->width) * client->height * 3);
  std::size_t at = 0;
  for (int y = 0; y < client->height; ++y) {
    for (int x = 0; x < client->width; ++x) {
      const std::uint32_t c = rgb_at(client, x, y);
      rgb[at++] = static_cast<std::uint8_t>(c >> 16);
      rgb[at++] = static_cast<std::uint8_t>(c >> 8);
      rgb[at++] = static_cast<std::uint8_t>(c);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(client->width);
  image.height = static_cast<png_uint_32>(client->height);
  image.format = PNG_FORMAT_RGB;
  const std::string part = path + ".part";
  if (png_image_write_to_file(&image, part.c_str(), 0, rgb.data(), 0, nullptr) == 0 ||
      std::rename(part.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "frame dump to %s failed\n", path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s HOST:PORT ENCODINGS QUALITY COMPRESS DUMP_PATH\n", argv[0]);
    return 2;
  }
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGUSR1);
  sigaddset(&wanted, SIGTERM);
  sigaddset(&wanted, SIGINT);
  if (sigprocmask(SIG_BLOCK, &wanted, nullptr) != 0) return 1;
  const int signals = ::signalfd(-1, &wanted, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return 1;

  probe_t probe{argv[5]};
  rfbClient* client = rfbGetClient(8, 3, 4);
  if (client == nullptr) return 1;
  rfbClientSetClientData(client, const_cast<int*>(&probe_tag), &probe);
  client->FinishedFrameBufferUpdate = finished_update;
  client->appData.encodingsString = argv[2];
  const int quality = std::atoi(argv[3]);
  client->appData.enableJPEG = quality >= 0 ? TRUE : FALSE;
  client->appData.qualityLevel = quality >= 0 ? quality : 0;
  client->appData.compressLevel = std::atoi(argv[4]);
  client->appData.useRemoteCursor = FALSE;
  std::string name = "korvane_vnc_probe";
  std::vector<char*> args = {name.data(), argv[1]};
  int count = static_cast<int>(args.size());
  // On failure the library has released the client.
  if (!rfbInitClient(client, &count, args.data())) {
    std::fprintf(stderr, "no connection to %s\n", argv[1]);
    return 1;
  }
  std::fprintf(stderr, "connected to %s: %dx%d, frame dump to %s\n", argv[1], client->width,
               client->height, probe.dump_path.c_str());
  for (;;) {
    const int ready = WaitForMessage(client, 5000);
    if (ready < 0) break;
    if (ready > 0 && !HandleRFBServerMessage(client)) break;
    signalfd_siginfo info{};
    bool stop = false;
    while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGUSR1) {
        dump(client);
      } else {
        stop = true;
      }
    }
    if (stop) break;
  }
  rfbClientCleanup(client);
  ::close(signals);
  return 0;
}
