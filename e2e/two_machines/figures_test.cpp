// The figures stages (KORVANE_E2E_WORKLOADS=1): workloads, file copies,
// clipboard files, TCP tunnels and the VPN.

#include "e2e/two_machines/two_machines_test_util.h"
#include "e2e/video_clip_test_util.h"

namespace e2e {
namespace {

// The yardstick: the same bytes over one plain TLS connection from A's
// namespace to B's, blocking OpenSSL on a thread in each, with the
// program's own TLS settings. Zero when it could not run. With
// `round_trip_us`, then `round_trips` one-byte echoes, their average there.
double plain_tls_mb_per_s(const world_t& s, std::size_t bytes, double* round_trip_us = nullptr,
                          int round_trips = 0) {
  const tqnet::test::test_identity_t server_id = tqnet::test::make_self_signed_identity("a");
  const tqnet::test::test_identity_t client_id = tqnet::test::make_self_signed_identity("b");
  const auto context_of = [](const tqnet::test::test_identity_t& id, base::ssl_context_t& out) {
    tqnet::tls_context_ref_t ctx(new tqnet::tls_context_t);
    ctx->set_credentials(id.key, id.cert);
    ctx->set_accept_self_signed(true);
    ctx->apply(out);
  };
  std::atomic<int> port{0};
  std::atomic<bool> failed{false};
  std::thread sender([&] {
    // The socket is of the namespace its maker is in when it is made.
    const bool entered = s.network.enter(network_t::machine_a);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (!entered || listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      failed = true;
      port = -1;
      if (listener >= 0) ::close(listener);
      return;
    }
    port = ntohs(address.sin_port);
    pollfd waiting{listener, POLLIN, 0};
    const int fd =
        ::poll(&waiting, 1, 20000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    if (fd < 0) {
      failed = true;
      return;
    }
    base::ssl_context_t context;
    context_of(server_id, context);
    base::ssl_t ssl;
    std::vector<char> block(64 * 1024, 'f');
    if (!ssl.create(context) || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
      failed = true;
    } else {
      for (std::size_t sent = 0; sent < bytes && !failed; sent += block.size()) {
        if (SSL_write(ssl.get(), block.data(), static_cast<int>(block.size())) <= 0) failed = true;
      }
      char ack = 0;
      if (SSL_read(ssl.get(), &ack, 1) != 1) failed = true;
      // Echoes until the receiver closes.
      for (int i = 0; i < round_trips && !failed; ++i) {
        if (SSL_read(ssl.get(), &ack, 1) != 1 || SSL_write(ssl.get(), &ack, 1) != 1) failed = true;
      }
    }
    ::close(fd);
  });
  std::chrono::steady_clock::duration took{};
  std::thread receiver([&] {
    while (port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (port.load() < 0 || !s.network.enter(network_t::machine_b)) {
      failed = true;
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port.load()));
    ::inet_pton(AF_INET, network_t::address(network_t::machine_a).c_str(), &address.sin_addr);
    base::ssl_context_t context;
    context_of(client_id, context);
    base::ssl_t ssl;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !ssl.create(context) || SSL_set_fd(ssl.get(), fd) != 1 || SSL_connect(ssl.get()) != 1) {
      failed = true;
      if (fd >= 0) ::close(fd);
      return;
    }
    const auto began = std::chrono::steady_clock::now();
    std::vector<char> in(64 * 1024);
    std::size_t got = 0;
    while (got < bytes) {
      const int n = SSL_read(ssl.get(), in.data(), static_cast<int>(in.size()));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    took = std::chrono::steady_clock::now() - began;
    if (got != bytes || SSL_write(ssl.get(), "a", 1) != 1) failed = true;
    const auto echoes_began = std::chrono::steady_clock::now();
    for (int i = 0; i < round_trips && !failed; ++i) {
      char byte = 'e';
      if (SSL_write(ssl.get(), &byte, 1) != 1 || SSL_read(ssl.get(), &byte, 1) != 1) failed = true;
    }
    if (round_trip_us != nullptr && round_trips > 0) {
      *round_trip_us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - echoes_began)
              .count() /
          round_trips;
    }
    ::close(fd);
  });
  receiver.join();
  sender.join();
  return failed ? 0 : mb_per_s(bytes, took);
}

// 256 MiB from A to B (B's own job pulls it) and from B to A (A's job pulls
// it) through B's file-manager commands, each timed from the command to the
// job's end; both copies byte-exact.
void measure_file_copies(world_t& s, const std::string& label, double& down, double& up) {
  down = up = 0;
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_figures";
  const std::filesystem::path on_b = s.b.root() / "tmp/fm_figures";
  if (!std::filesystem::exists(on_a / "big.bin"))
    put_file(on_a / "big.bin", bytes_of(figure_bytes, 5));
  if (!std::filesystem::exists(on_b / "up/big_up.bin")) {
    put_file(on_b / "up/big_up.bin", bytes_of(figure_bytes, 6));
  }
  const std::filesystem::path into_b = on_b / ("down_" + label);
  const std::filesystem::path into_a = on_a / ("in_" + label);
  std::filesystem::remove_all(into_b);
  std::filesystem::remove_all(into_a);
  std::filesystem::create_directories(into_b);
  std::filesystem::create_directories(into_a);
  std::size_t at = b_output(s).size();
  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);

  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "get " + into_b.string() + " big.bin"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  ASSERT_FALSE(b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 600000).empty())
      << session_report(s);
  down = mb_per_s(figure_bytes, std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(file_text(into_b / "big.bin") == bytes_of(figure_bytes, 5));

  ASSERT_TRUE(b_command(s, "cd " + into_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + into_a.string()) << session_report(s);
  began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " big_up.bin"));
  ASSERT_FALSE(b_wait_line(s, "fm op 100", at, " send event 2 ", 600000).empty())
      << session_report(s);
  up = mb_per_s(figure_bytes, std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(file_text(into_a / "big_up.bin") == bytes_of(figure_bytes, 6));
  std::filesystem::remove_all(into_b);
  std::filesystem::remove_all(into_a);
}

// One viewer of A's screen as the workload figures see it.
struct viewer_probe_t {
  std::string name;
  std::vector<pid_t> a_side;
  std::function<double()> b_cpu_ms;
  std::function<std::size_t()> mark;
  std::function<presents_t(std::size_t)> presents_since;
  std::function<rgb_image_t()> picture;
};

struct workload_t {
  const char* name;
  std::function<void(x_screen_t&, int)> draw;
  // Why it cannot run here; empty when it can.
  std::string left_out;
};

// The picture during motion: 90 more steps; at every third one that finds
// the asker idle, A's screen is grabbed and the viewer's picture asked for
// as soon as it presents the step's marker. A picture that shows another
// step by then is left out. Kept apart from the figures' CPU and bytes,
// which the copies would swell.
struct motion_t {
  double mean_db = -1;
  int caught = 0;
  int asked = 0;
};

motion_t motion_psnr(x_screen_t& screen, const viewer_probe_t& viewer, const workload_t& workload,
                     int first_step) {
  constexpr int steps = 90, every = 3;
  const auto frame_time = std::chrono::microseconds(33333);
  struct sample_t {
    int step;
    std::int64_t painted;
    std::size_t mark;
    rgb_image_t shown;
  };
  std::mutex lock;
  std::condition_variable wake;
  std::optional<sample_t> queued;
  bool done = false;
  double sum_db = 0;
  motion_t out;
  std::thread asker([&] {
    for (;;) {
      sample_t sample;
      {
        std::unique_lock<std::mutex> held(lock);
        wake.wait(held, [&] { return done || queued.has_value(); });
        if (!queued) return;
        sample = std::move(*queued);
      }
      const std::uint32_t colour = marker_colour(sample.step);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
      bool presented = false;
      while (!presented && std::chrono::steady_clock::now() < until) {
        for (const auto& [us, rgb] : viewer.presents_since(sample.mark))
          presented = presented || (us >= sample.painted && close_colour(rgb, colour));
        if (!presented) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      const rgb_image_t seen = presented ? viewer.picture() : rgb_image_t{};
      const std::lock_guard<std::mutex> held(lock);
      if (!seen.empty() && close_colour(seen.at(0, 0), colour)) {
        sum_db += psnr(seen, sample.shown);
        ++out.caught;
      }
      queued.reset();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (int k = first_step; k < first_step + steps; ++k) {
    std::this_thread::sleep_until(start + (k - first_step) * frame_time);
    const std::size_t mark = viewer.mark();
    workload.draw(screen, k);
    screen.fill(0, 0, 32, 32, marker_colour(k));
    const std::int64_t painted = monotonic_us();
    if ((k - first_step) % every != every - 1) continue;
    {
      const std::lock_guard<std::mutex> held(lock);
      if (queued) continue;
    }
    sample_t sample{k, painted, mark, screen.grab()};
    const std::lock_guard<std::mutex> held(lock);
    queued = std::move(sample);
    ++out.asked;
    wake.notify_one();
  }
  {
    const std::lock_guard<std::mutex> held(lock);
    done = true;
    wake.notify_one();
  }
  asker.join();
  if (out.caught > 0) out.mean_db = sum_db / out.caught;
  return out;
}

// 150 steps at 30 a second, each the workload's change and then the marker
// block in the step's colour; figures from A's link and both sides' CPU.
void measure_workload(world_t& s, x_screen_t& screen, const viewer_probe_t& viewer,
                      const workload_t& workload) {
  if (!workload.left_out.empty()) {
    std::printf("[ figures ] %-28s %-16s left out: %s\n", viewer.name.c_str(), workload.name,
                workload.left_out.c_str());
    return;
  }
  constexpr int frames = 150;
  const auto frame_time = std::chrono::microseconds(33333);
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  screen.draw_test_picture(7);
  const rgb_image_t base = screen.grab();
  wait_until([&] { return psnr(viewer.picture(), base) >= 25; }, 10000);
  const std::size_t primer_mark = viewer.mark();
  if (!marker_primed(screen, [&] { return viewer.presents_since(primer_mark); })) {
    std::printf("[ figures ] %-28s %-16s the viewer never showed the grey block\n",
                viewer.name.c_str(), workload.name);
    return;
  }
  const unsigned long long bytes_before = s.network.sent_bytes(network_t::machine_a);
  const long long a_before = ticks_of(viewer.a_side);
  const double b_before = viewer.b_cpu_ms();
  const std::size_t mark = viewer.mark();
  std::vector<std::int64_t> painted;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < frames; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    workload.draw(screen, k);
    screen.fill(0, 0, 32, 32, marker_colour(k));
    painted.push_back(monotonic_us());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double bytes =
      static_cast<double>(s.network.sent_bytes(network_t::machine_a) - bytes_before) / frames;
  const double a_ms =
      static_cast<double>(ticks_of(viewer.a_side) - a_before) * ms_per_tick / frames;
  const double b_ms = (viewer.b_cpu_ms() - b_before) / frames;
  const std::vector<double> latency = marker_latencies(painted, viewer.presents_since(mark));
  // Still from here: the best the viewer shows within 8 s (a lossless one
  // stops at an equal picture).
  const rgb_image_t shown = screen.grab();
  double still_db = -1;
  wait_until(
      [&] {
        still_db = std::max(still_db, psnr(viewer.picture(), shown));
        return still_db >= 99;
      },
      8000);
  // The level's still quality of the same picture: drawn once on a still
  // screen, as the viewer settles on it.
  wait_until([&] { return psnr(viewer.picture(), base) >= 25; }, 10000);
  screen.draw_whole([&](int x, int y) { return shown.at(x, y); });
  double level_db = -1;
  rgb_image_t last;
  wait_until(
      [&] {
        rgb_image_t now = viewer.picture();
        if (now.empty()) return false;
        const double db = psnr(now, shown);
        const bool settled = psnr(now, base) < db && psnr(now, last) >= 99;
        level_db = std::max(level_db, db);
        last = std::move(now);
        return level_db >= 99 || settled;
      },
      8000);
  const motion_t motion = motion_psnr(screen, viewer, workload, frames);
  std::printf(
      "[ figures ] %-28s %-16s %9.0f bytes/frame, %3zu of %d presented, latency p50 %6.1f "
      "p95 %6.1f ms, CPU/frame A %5.2f B %5.2f ms, still %5.1f dB (%5.1f dB when still all "
      "along), motion %5.1f dB (%d of %d caught)\n",
      viewer.name.c_str(), workload.name, bytes, latency.size(), frames, percentile(latency, 0.5),
      percentile(latency, 0.95), a_ms, b_ms, still_db, level_db, motion.mean_db, motion.caught,
      motion.asked);
}

std::vector<workload_t> workloads(video_clip_t& clip) {
  return {
      {"small marker", [](x_screen_t&, int) {}, {}},
      {"typing", [](x_screen_t& x, int k) { x.type_glyph(k); }, {}},
      {"scrolling text",
       [](x_screen_t& x, int k) { x.scroll_up(16, static_cast<std::uint32_t>(k)); },
       {}},
      {"moving gradient", [](x_screen_t& x, int k) { x.draw_moving_gradient(k); }, {}},
      {"video clip",
       [&clip](x_screen_t& x, int k) {
         const std::uint32_t* pixels = clip.frame(k);
         if (pixels == nullptr) return;
         const int w = x.width();
         x.draw_whole([&](int px, int py) {
           return pixels[static_cast<std::size_t>(py) * w + px] & 0xffffff;
         });
       },
       clip.why()},
      {"noise", [](x_screen_t& x, int k) { x.draw_noise(static_cast<std::uint32_t>(k)); }, {}},
  };
}

void measure_b_session(world_t& s, x_screen_t& screen, video_clip_t& clip,
                       const std::string& name) {
  viewer_probe_t viewer;
  viewer.name = name;
  viewer.a_side = s.a.pids_of("--backend");
  viewer.a_side.push_back(s.a_service->pid());
  const std::vector<pid_t> b_side = {s.b_service->pid(), s.b_frontend->pid()};
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  viewer.b_cpu_ms = [b_side, ms_per_tick] {
    return static_cast<double>(ticks_of(b_side)) * ms_per_tick;
  };
  viewer.mark = [&s] { return b_output(s).size(); };
  viewer.presents_since = [&s](std::size_t from) { return presents(s, from); };
  viewer.picture = [&s] { return b_frame(s); };
  for (const workload_t& workload : workloads(clip)) measure_workload(s, screen, viewer, workload);
}

// The same workloads through x11vnc on A and the probe viewer on B.
void measure_vnc_yardstick(world_t& s, x_screen_t& screen, video_clip_t& clip,
                           const vnc_setting_t& setting) {
  const vnc_yardstick_t yardstick(s.a, s.b, setting);
  if (!yardstick.why().empty()) {
    std::printf("[ figures ] %-28s left out: %s\n", setting.name.c_str(), yardstick.why().c_str());
    return;
  }
  viewer_probe_t viewer;
  viewer.name = setting.name;
  viewer.a_side = {yardstick.server_pid()};
  const pid_t probe = yardstick.probe_pid();
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  viewer.b_cpu_ms = [probe, ms_per_tick] {
    return static_cast<double>(std::max(0LL, cpu_ticks(probe))) * ms_per_tick;
  };
  viewer.mark = [&yardstick] { return yardstick.output().size(); };
  viewer.presents_since = [&yardstick](std::size_t from) {
    return presents_in(yardstick.output(), from);
  };
  viewer.picture = [&yardstick] {
    return dumped_frame(yardstick.dump_path(), [&] { yardstick.ask_for_picture(); });
  };
  for (const workload_t& workload : workloads(clip)) measure_workload(s, screen, viewer, workload);
}

// The workload figures (opt-in: KORVANE_E2E_WORKLOADS=1): six workloads at
// 1920x1080 through B's session at the default and the lossless level, then
// through x11vnc (KORVANE_E2E_YARDSTICK picks its settings) with B's session
// ended, so that only one of them moves A's link.
TEST_F(two_machines_test, workload_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the workload figures";
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  // Drawn on a cover, so that A's own windows never repaint over the frames.
  a_screen.cover();
  video_clip_t clip(a_screen.width(), a_screen.height());
  measure_b_session(s, a_screen, clip, "korvane default level");
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_settings(
        "tq.image.quality_adaptive=false\ntq.image.quality_preset=0\ntq.image.quality_lossless="
        "true\n");
  }));
  measure_b_session(s, a_screen, clip, "korvane lossless");
  ASSERT_TRUE(end_b_session(s));
  for (const vnc_setting_t& setting : vnc_settings())
    measure_vnc_yardstick(s, a_screen, clip, setting);
  // The stages after get B's session at the default level again.
  s.b.remove_settings("tq.image.");
  ASSERT_TRUE(start_b_service(s));
  ASSERT_TRUE(open_b_session(s) && s.session_running) << session_report(s);
}

// 256 MiB copied each way through the file manager, relayed (B's service
// may not connect directly) and direct, beside the same bytes over a plain
// TLS connection between the two machines' namespaces in the same run.
TEST_F(two_machines_test, file_copy_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the file copy figures";
  KV_NEED_SESSION();
  world_t& s = w();
  const double tls = plain_tls_mb_per_s(s, figure_bytes);
  ASSERT_GT(tls, 0) << "the plain TLS copy between the namespaces did not run";
  // Marked before each session starts: its link may move before it runs.
  const std::size_t a_log_before = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] { s.b.add_settings("tq.tqnet.direct=false\n"); }));
  double relayed_down = 0, relayed_up = 0;
  ASSERT_NO_FATAL_FAILURE(measure_file_copies(s, "relayed", relayed_down, relayed_up));
  EXPECT_EQ(s.a.service_log().find("now sending on the direct connection", a_log_before),
            std::string::npos)
      << "the relayed session moved to a direct link";
  const std::size_t a_log_direct = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] { s.b.remove_settings("tq.tqnet.direct"); }));
  ASSERT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("now sending on the direct connection", a_log_direct) !=
               std::string::npos;
      },
      20000))
      << session_report(s);
  double direct_down = 0, direct_up = 0;
  ASSERT_NO_FATAL_FAILURE(measure_file_copies(s, "direct", direct_down, direct_up));
  std::printf(
      "[ figures ] 256 MiB file, A to B / B to A: relayed %.1f / %.1f MB/s, direct %.1f / "
      "%.1f MB/s; plain TLS A to B between the namespaces %.1f MB/s\n",
      relayed_down, relayed_up, direct_down, direct_up, tls);
}

// A 256 MiB file copied on A and pasted on B through the clipboard, beside
// the file manager's copies of as many bytes and a plain TLS connection
// between the namespaces, in the same run.
TEST_F(two_machines_test, clipboard_file_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the clipboard file figures";
  KV_NEED_SESSION();
  world_t& s = w();
  const double tls = plain_tls_mb_per_s(s, figure_bytes);
  ASSERT_GT(tls, 0) << "the plain TLS copy between the namespaces did not run";
  double fm_down = 0, fm_up = 0;
  ASSERT_NO_FATAL_FAILURE(measure_file_copies(s, "clip", fm_down, fm_up));
  const std::filesystem::path top = s.a.root() / "tmp/clip_figures";
  std::filesystem::remove_all(top);
  put_file(top / "big.bin", bytes_of(figure_bytes, 7));
  std::size_t at = b_output(s).size();
  std::filesystem::path on_b;
  double clip = 0;
  {
    x_clipboard_owner_t owner(s.a.display(), s.a.netns_fd(),
                              platform::format_uri_list({(top / "big.bin").string()}), true);
    ASSERT_TRUE(owner.owning());
    const auto began = std::chrono::steady_clock::now();
    on_b = b_pastes(s, at, 600000);
    ASSERT_FALSE(on_b.empty()) << session_report(s);
    clip = mb_per_s(figure_bytes, std::chrono::steady_clock::now() - began);
  }
  EXPECT_TRUE(file_text(on_b / "big.bin") == bytes_of(figure_bytes, 7))
      << on_b << session_report(s);
  std::printf(
      "[ figures ] 256 MiB file pasted from A's clipboard on B %.1f MB/s; the file manager's "
      "copy A to B / B to A %.1f / %.1f MB/s; plain TLS A to B between the namespaces %.1f MB/s\n",
      clip, fm_down, fm_up, tls);
  std::filesystem::remove_all(top);
  std::filesystem::remove_all(on_b);
}

// One connection through B's forward tunnel to an echo server on A's
// loopback (bulk and one-byte echoes), beside the same bytes straight to
// that server inside A's namespace and over plain TLS between the
// namespaces, in the same run.
TEST_F(two_machines_test, tcp_tunnel_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the tunnel figures";
  KV_NEED_SESSION();
  world_t& s = w();
  constexpr std::size_t bytes = 64u << 20;
  constexpr std::size_t window = 1u << 20;
  constexpr int round_trips = 500;
  const ns_echo_server_t a_echo(s.network, network_t::machine_a);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
  const tcp_echo_figures_t tunnel = tcp_echo_figures(s.network, network_t::machine_b, forward_port,
                                                     bytes, window, round_trips, 120000);
  const tcp_echo_figures_t loopback = tcp_echo_figures(
      s.network, network_t::machine_a, a_echo.port(), bytes, window, round_trips, 60000);
  double tls_round_trip_us = 0;
  const double tls = plain_tls_mb_per_s(s, bytes, &tls_round_trip_us, round_trips);
  ASSERT_GT(tunnel.mb_per_s, 0) << session_report(s);
  ASSERT_GT(loopback.mb_per_s, 0);
  // One way, as fast as the reader takes it: a download from A through
  // B's tunnel, held back only by the tunnel's window.
  const ns_stream_server_t a_server(s.network, network_t::machine_a);
  ASSERT_TRUE(forward_b_port_to_streams(s, a_server.port())) << session_report(s);
  constexpr std::uint64_t download_bytes = 256u << 20;
  const auto began = std::chrono::steady_clock::now();
  const tcp_download_t download =
      tcp_download(s.network, network_t::machine_b, forward_port, download_bytes, 0, 0, 120000);
  const double download_mb_per_s =
      mb_per_s(download_bytes, std::chrono::steady_clock::now() - began);
  EXPECT_EQ(download.bytes, download_bytes);
  std::printf(
      "[ figures ] 64 MiB echoed, 1 MiB in flight, through B's tunnel %.1f MB/s, one-byte echo "
      "%.0f us; 256 MiB downloaded from A through B's tunnel %.1f MB/s; plain "
      "loopback TCP on A %.1f MB/s, %.1f us; plain TLS A to B between the namespaces %.1f MB/s, "
      "%.1f us\n",
      tunnel.mb_per_s, tunnel.round_trip_us, download_mb_per_s, loopback.mb_per_s,
      loopback.round_trip_us, tls, tls_round_trip_us);
}

// TCP through the VPN between the namespaces, beside the same over the
// machines' own addresses and through B's forward TCP tunnel, in the same
// run: bulk echo and one-byte round trips each.
TEST_F(two_machines_test, vpn_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the VPN figures";
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  constexpr std::size_t bytes = 16u << 20;
  constexpr std::size_t window = 1u << 20;
  constexpr int round_trips = 300;
  const ns_echo_server_t a_echo(s.network, network_t::machine_a, true);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  in_addr vpn_host{}, own_host{};
  ASSERT_EQ(::inet_pton(AF_INET, a_vpn_end, &vpn_host), 1);
  ASSERT_EQ(::inet_pton(AF_INET, s.a.address().c_str(), &own_host), 1);
  const tcp_echo_figures_t vpn =
      tcp_echo_figures(s.network, network_t::machine_b, a_echo.port(), bytes, window, round_trips,
                       240000, ntohl(vpn_host.s_addr));
  const tcp_echo_figures_t own =
      tcp_echo_figures(s.network, network_t::machine_b, a_echo.port(), bytes, window, round_trips,
                       60000, ntohl(own_host.s_addr));
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
  ASSERT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
  const tcp_echo_figures_t tunnel = tcp_echo_figures(s.network, network_t::machine_b, forward_port,
                                                     bytes, window, round_trips, 120000);
  ASSERT_GT(vpn.mb_per_s, 0) << session_report(s);
  ASSERT_GT(own.mb_per_s, 0);
  ASSERT_GT(tunnel.mb_per_s, 0) << session_report(s);
  std::printf(
      "[ figures ] 16 MiB echoed from B to A, 1 MiB in flight, then one-byte echoes: through the "
      "VPN %.1f MB/s, %.0f us; over the machines' own addresses %.1f MB/s, %.0f us; through B's "
      "TCP tunnel %.1f MB/s, %.0f us\n",
      vpn.mb_per_s, vpn.round_trip_us, own.mb_per_s, own.round_trip_us, tunnel.mb_per_s,
      tunnel.round_trip_us);
}

}  // namespace
}  // namespace e2e
